// The BBS session as the rest of the tool sees it. Everything that talks to the
// service goes through this interface, so a scripted session can stand in for it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/errors.h"

namespace data_type {
enum class index_type { BBS };
enum class post_search_type { KEYWORD };
enum class post_delete_status { NOT_DELETED, AUTHOR, MODERATOR, UNKNOWN };
}  // namespace data_type

struct post_record {
  std::string author;  // account ID, possibly followed by " (nickname)"
  std::optional<std::string> title;
  data_type::post_delete_status delete_status = data_type::post_delete_status::NOT_DELETED;
  std::optional<std::string> ip;
  std::optional<std::string> list_date;  // as the board list shows it, e.g. " 1/05"
};

using post_handler_fn = std::function<void(const std::optional<post_record>&)>;

struct crawl_result {
  // Indices handed to the handler as "no record". An index that could not be
  // read is never listed here: it fails the scan (see crawl_board).
  std::vector<std::int64_t> failed_indices;
  std::int64_t deleted_count = 0;
};

class bbs_client {
 public:
  virtual ~bbs_client() = default;

  // Throws bbs_error when the service refuses the account.
  virtual void login(std::string_view account_id, std::string_view password) = 0;
  // Writes one progress line for the user.
  virtual void log(std::string_view text) = 0;
  // Highest index of the search results, or -1 when it cannot be had.
  virtual std::int64_t get_newest_index(data_type::index_type index_type, std::string_view board,
                                        data_type::post_search_type search_type,
                                        std::string_view search_condition) = 0;
  // The record at post_index (1-based) of the search results, or none.
  virtual std::optional<post_record> get_post(std::string_view board, std::int64_t post_index,
                                              data_type::post_search_type search_type,
                                              std::string_view search_condition, bool query) = 0;
  // A hint, which changes no answer: indexes of the search results that the
  // next get_post calls of this search may ask for, the likeliest first. A
  // session may read them ahead; by default nothing is done.
  virtual void hint_next_posts(std::string_view /*board*/, data_type::post_search_type /*search_type*/,
                               std::string_view /*search_condition*/, const std::vector<std::int64_t>& /*indexes*/) {}
  // Calls handler once per index from start_index to end_index, in order, on the
  // caller's thread; an empty range (start_index > end_index) calls it for none.
  // Every implementation must hand over, for every index of the range, its record,
  // or "no record" only when the index truly has none; an index that cannot be
  // read fails the scan with an exception instead of being skipped, because the
  // report counts every index of the range as read. Anything the handler throws
  // ends the scan and reaches the caller.
  virtual crawl_result crawl_board(data_type::index_type index_type, const post_handler_fn& handler,
                                   std::string_view board, std::int64_t start_index,
                                   std::int64_t end_index, data_type::post_search_type search_type,
                                   std::string_view search_condition, bool query) = 0;
  // Publishes an article; post_type picks the title category, sign_file the signature.
  virtual void post(std::string_view board, std::string_view title, std::string_view content,
                    int post_type, int sign_file) = 0;
  virtual void logout() = 0;
  // The client's version text, shown in the report header.
  virtual std::string V() const = 0;
};
