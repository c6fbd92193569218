// A session that answers from a scenario and records what the run asked of it.
#pragma once

#include "client/bbs_client.h"
#include "tests/scenario/scenario.h"

// The arguments of one newest-index, get_post or scan call.
struct search_call {
  std::string call;  // "newest index", "get_post(K)" or "scan"
  std::string board;
  data_type::post_search_type search_type;
  std::string condition;
  std::optional<bool> query;  // the newest index takes none
};

// Filled by scripted_session while the tool runs and read afterwards by the comparison. An empty
// optional or a false flag means that the session noted no such event.
struct session_record {
  std::vector<std::string> log;
  // In the order of the calls, with all three kinds mixed, so that one expected search can be held
  // against each of them.
  std::vector<search_call> searches;
  std::vector<std::int64_t> get_post;
  // First and last index of the latest scan, as requested.
  std::optional<std::pair<std::int64_t, std::int64_t>> crawl;
  // Set only by a post that did not throw.
  std::optional<posted_article> posted;
  bool logout = false;
};

// Stands in for a real connection behind the bbs_client interface, so the tool's own code runs
// unchanged.
class scripted_session final : public bbs_client {
 public:
  // Keeps references to both arguments, so they must outlive the session. The record belongs to
  // the caller and can still be read after the session is gone or a call has thrown.
  scripted_session(const scenario& script, session_record& record) : script_(script), record_(record) {}

  void login(std::string_view account_id, std::string_view password) override;
  void log(std::string_view text) override;
  std::int64_t get_newest_index(data_type::index_type, std::string_view board,
                                data_type::post_search_type search_type,
                                std::string_view search_condition) override;
  std::optional<post_record> get_post(std::string_view board, std::int64_t post_index,
                                      data_type::post_search_type search_type,
                                      std::string_view search_condition, bool query) override;
  crawl_result crawl_board(data_type::index_type, const post_handler_fn& handler, std::string_view board,
                           std::int64_t start_index, std::int64_t end_index,
                           data_type::post_search_type search_type, std::string_view search_condition,
                           bool query) override;
  void post(std::string_view board, std::string_view title, std::string_view content, int post_type,
            int sign_file) override;
  void logout() override;
  std::string V() const override { return "1.0"; }

 private:
  // Throws bbs_error if the scenario scripts a failure for this point, and otherwise does nothing.
  void raise_if_scripted(const std::string& point) const;
  std::optional<post_record> result_at(std::int64_t index) const;

  const scenario& script_;
  session_record& record_;
};
