/*
 * Answers searches, scans and posts from memory once a login has set the flag that require_login
 * tests. Newest-index, single-article and scan calls all get their articles through history_for,
 * which keeps the last history built, so calls about one board on one day see the same articles.
 * Posted articles go into a separate list that searches never read. Refused calls throw before any
 * request counter goes up.
 */
#include "client/builtin/board_service.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "client/version.h"
#include "util/interrupt.h"

namespace {

constexpr std::string_view search_board = "ALLPOST";

// UNKNOWN is left out, so deleted_count covers only deletions by the author or a moderator.
bool counts_as_deleted(const post_record& record) {
  return record.delete_status == data_type::post_delete_status::AUTHOR ||
         record.delete_status == data_type::post_delete_status::MODERATOR;
}

}  // namespace

// The clock is kept by reference and read again by later searches, so it must outlive this object.
builtin_board_service::builtin_board_service(const local_clock& clock, line_writer writer,
                                             builtin_history_options options)
    : clock_(clock), writer_(std::move(writer)), options_(std::move(options)) {
  // Checks the options now rather than at the first search.
  builtin_history check("", clock_.today(), options_);
}

// A refused login throws before the flag changes, so a session already open stays open.
void builtin_board_service::login(std::string_view account_id, std::string_view password) {
  if (account_id.empty()) throw bbs_error("帳號不可為空白");
  if (password.empty()) throw bbs_error("密碼不可為空白");
  // No accounts to check: any ID and password get in.
  logged_in_ = true;
}

void builtin_board_service::log(std::string_view text) {
  // Calling an empty std::function would throw, so without a writer the line is dropped.
  if (writer_) writer_(text);
}

std::int64_t builtin_board_service::get_newest_index(data_type::index_type, std::string_view board,
                                                     data_type::post_search_type search_type,
                                                     std::string_view search_condition) {
  require_login();
  ++requests_.newest_index_queries;
  const builtin_history* history = history_for(board, search_type, search_condition);
  return history ? history->newest_index() : -1;
}

std::optional<post_record> builtin_board_service::get_post(std::string_view board,
                                                           std::int64_t post_index,
                                                           data_type::post_search_type search_type,
                                                           std::string_view search_condition,
                                                           bool) {
  require_login();
  ++requests_.post_queries;
  const builtin_history* history = history_for(board, search_type, search_condition);
  // No record therefore has two meanings here: a search that is not served, or an index outside
  // the history.
  if (!history) return std::nullopt;
  return history->record(post_index);
}

crawl_result builtin_board_service::crawl_board(data_type::index_type,
                                                const post_handler_fn& handler,
                                                std::string_view board, std::int64_t start_index,
                                                std::int64_t end_index,
                                                data_type::post_search_type search_type,
                                                std::string_view search_condition, bool) {
  require_login();
  const builtin_history* history = history_for(board, search_type, search_condition);
  // Tested before the empty range, so an unserved search throws even when there is nothing to
  // scan.
  if (!history)
    throw bbs_error("離線看板服務沒有這個搜尋：看板 " + std::string(board) + "，條件 " +
                    std::string(search_condition));
  crawl_result result;
  if (start_index > end_index) return result;
  // One record reused for the whole scan keeps its strings' storage between articles.
  std::optional<post_record> current{std::in_place};
  const std::optional<post_record> none;
  // The range is known to be non-empty here: 3 to 5 hands over 3, 4 and 5, then leaves before
  // another increment.
  for (std::int64_t index = start_index;; ++index) {
    throw_if_interrupted();
    // Every index is read from the history, so "no record" only ever means the
    // index lies outside it: nothing is skipped.
    const bool found = history->fill(index, *current);
    if (!found) {
      result.failed_indices.push_back(index);
    } else if (counts_as_deleted(*current)) {
      ++result.deleted_count;
    }
    ++requests_.crawled_records;
    // On a miss, fill leaves the previous article in current, so the handler must be given none
    // instead.
    handler(found ? current : none);
    if (index == end_index) break;  // not index <= end_index: end_index may be the largest value
  }
  return result;
}

void builtin_board_service::post(std::string_view board, std::string_view title,
                                 std::string_view content, int, int) {
  require_login();
  if (board.empty()) throw bbs_error("看板名稱不可為空白");
  if (title.empty()) throw bbs_error("標題不可為空白");
  ++requests_.posts;
  posts_.push_back(stored_post{std::string(board), std::string(title), std::string(content)});
  // Counted after the push, so the new article is included: posts to A, B and A report 1, 1 and 2.
  const auto on_board = std::count_if(posts_.begin(), posts_.end(),
                                      [&](const stored_post& p) { return p.board == board; });
  log("文章已存入離線看板 " + std::string(board) + " (第 " + std::to_string(on_board) + " 篇)");
}

// The history, posted articles and counters survive a logout.
void builtin_board_service::logout() { logged_in_ = false; }

std::string builtin_board_service::V() const { return std::string(quorrel_version) + " (離線)"; }

void builtin_board_service::require_login() const {
  if (!logged_in_) throw bbs_error("尚未登入，無法使用看板服務");
}

// The returned pointer aims into history_, so a search for another board replaces what it points
// to; a crawl handler must not start one.
const builtin_history* builtin_board_service::history_for(std::string_view board,
                                                          data_type::post_search_type search_type,
                                                          std::string_view search_condition) {
  if (board != search_board || search_type != data_type::post_search_type::KEYWORD) return nullptr;
  // The size test comes first because front and back need a non-empty text.
  if (search_condition.size() < 2 || search_condition.front() != '(' ||
      search_condition.back() != ')')
    return nullptr;
  // "(Food)" has 6 characters, so 4 are taken from position 1, giving "Food".
  const std::string_view subject = search_condition.substr(1, search_condition.size() - 2);
  const auto today = clock_.today();
  if (!history_ || history_->board() != subject || history_->today() != today)
    history_.emplace(subject, today, options_);
  return &*history_;
}
