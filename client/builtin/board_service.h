// The offline stand-in for the PTT service: answers the ALLPOST keyword search
// "(" + board + ")" with a made-up, repeatable history of that board, keeps
// posted articles in memory, and counts the requests it served. The tool uses
// it unless built for another session; benchmarks run against it too.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/bbs_client.h"
#include "client/builtin/history.h"
#include "util/clock.h"

struct builtin_request_counts {
  std::int64_t newest_index_queries = 0;
  std::int64_t post_queries = 0;     // get_post calls
  std::int64_t crawled_records = 0;  // handler calls made by crawls
  std::int64_t posts = 0;
};

struct stored_post {
  std::string board;
  std::string title;
  std::string content;
};

class builtin_board_service final : public bbs_client {
 public:
  using line_writer = std::function<void(std::string_view)>;

  // Its articles are dated by `clock`: give it the tool's own clock, so that the
  // service and the tool count the same days (Taipei's) on any computer.
  // Throws std::invalid_argument when the options make no history.
  builtin_board_service(const local_clock& clock, line_writer writer,
                        builtin_history_options options = {});

  void login(std::string_view account_id, std::string_view password) override;
  void log(std::string_view text) override;
  std::int64_t get_newest_index(data_type::index_type index_type, std::string_view board,
                                data_type::post_search_type search_type,
                                std::string_view search_condition) override;
  std::optional<post_record> get_post(std::string_view board, std::int64_t post_index,
                                      data_type::post_search_type search_type,
                                      std::string_view search_condition, bool query) override;
  crawl_result crawl_board(data_type::index_type index_type, const post_handler_fn& handler,
                           std::string_view board, std::int64_t start_index, std::int64_t end_index,
                           data_type::post_search_type search_type,
                           std::string_view search_condition, bool query) override;
  void post(std::string_view board, std::string_view title, std::string_view content, int post_type,
            int sign_file) override;
  void logout() override;
  std::string V() const override;

  bool logged_in() const { return logged_in_; }
  const builtin_request_counts& requests() const { return requests_; }
  const std::vector<stored_post>& posts() const { return posts_; }

 private:
  void require_login() const;
  // The history a search lists, or nullptr when the search is not one it serves.
  const builtin_history* history_for(std::string_view board,
                                     data_type::post_search_type search_type,
                                     std::string_view search_condition);

  const local_clock& clock_;
  line_writer writer_;
  builtin_history_options options_;
  bool logged_in_ = false;
  std::optional<builtin_history>
      history_;  // the last one asked for, kept until the board or day changes
  builtin_request_counts requests_;
  std::vector<stored_post> posts_;
};
