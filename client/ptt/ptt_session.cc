#include "client/ptt/ptt_session.h"

#include <algorithm>
#include <utility>

#include "client/errors.h"
#include "client/ptt/deleted_entries.h"
#include "client/ptt/editor.h"
#include "client/ptt/list_screen.h"
#include "client/ptt/logout.h"
#include "client/ptt/navigation.h"
#include "client/ptt/scan_window.h"
#include "util/interrupt.h"
#include "util/trim.h"

namespace {

post_record record_from_list(const list_entry& entry) {
  post_record record;
  record.author = entry.author;
  auto tagged = split_board_tag(entry.title);
  record.title = title_with_mark(entry, tagged ? tagged->title : entry.title);
  record.list_date = entry.date;
  return record;
}

bool keyword_search(data_type::post_search_type type) { return type == data_type::post_search_type::KEYWORD; }

// The board a search for "(Board)" is for: ALLPOST titles end with that tag.
// Empty for any other search, whose results are all taken.
std::string board_of_search(std::string_view condition) {
  if (condition.size() < 3 || condition.front() != '(' || condition.back() != ')') return {};
  return std::string(condition.substr(1, condition.size() - 2));
}

// "略過 2 篇其他看板的文章: 標題含有「(Food)」，但屬於 Cook、food2 板"
std::string other_boards_line(const std::vector<scanned_entry>& entries, std::string_view condition) {
  std::vector<std::string> boards;
  std::size_t count = 0;
  for (const scanned_entry& entry : entries) {
    if (!entry.other_board) continue;
    ++count;
    const std::string name = entry.board.empty() ? std::string("(沒有標示)") : entry.board;
    if (std::find(boards.begin(), boards.end(), name) == boards.end()) boards.push_back(name);
  }
  if (count == 0) return {};
  std::string line = "略過 " + std::to_string(count) + " 篇其他看板的文章: 標題含有「";
  line.append(condition).append("」，但屬於 ");
  for (std::size_t i = 0; i < boards.size(); ++i) line.append(i ? "、" : "").append(boards[i]);
  return line.append(" 板");
}

session_link_settings link_settings(const ptt_session_options& options) {
  return {.connect = options.connect,
          .service_name = options.service_name,
          .write_log = options.write_log,
          .wait = options.wait,
          .shortest_quiet = options.shortest_quiet,
          .reconnects = options.reconnects,
          .first_pause = options.first_pause,
          .own_text_opening = options.own_text_opening};
}

}  // namespace

ptt_session::ptt_session(ptt_session_options options)
    : options_(std::move(options)), connection_(link_settings(options_), [this] {
        search_.open = false;
        results_.forget();
      }) {}

ptt_session::~ptt_session() = default;

int ptt_session::requests_in_flight() {
  if (!options_.window_follows_round_trip) return options_.scan_window;
  auto round_trip = connection_.times().shortest_round_trip();
  return round_trip ? window_for_round_trip(*round_trip, options_.scan_window, options_.carrier) : options_.scan_window;
}

void ptt_session::login(std::string_view account_id, std::string_view password) {
  connection_.start_session(account_id, password);
}

std::function<void()> ptt_session::again_when_interrupted(std::function<void()> step) {
  // The screen is no longer known: start again from the main menu.
  return session_link::again_when_interrupted(std::move(step), [this] { search_.open = false; });
}

void ptt_session::log(std::string_view text) {
  if (options_.write_log) options_.write_log(text);
}

void ptt_session::settle_results() {
  if (bbs_link* link = connection_.current()) results_.settle(*link, options_.wait);
}

std::int64_t ptt_session::open_search(std::string_view board, std::string_view condition) {
  settle_results();
  search_.open = false;
  results_.forget();
  const std::int64_t newest =
      open_title_search(connection_.link(), board, condition, options_.wait, requests_in_flight());
  search_ = {std::string(board), std::string(condition), newest, true};
  if (auto list = read_board_list(connection_.link().view()); list && list->searching) results_.keep(*list);
  return newest;
}

std::int64_t ptt_session::on_results(std::string_view board, std::string_view condition) {
  if (search_.open && search_.board == board && search_.condition == condition) {
    if (search_.newest == 0) return 0;
    auto list = read_board_list(connection_.link().view());
    if (list && list->searching) return search_.newest;
  }
  return open_search(board, condition);
}

std::int64_t ptt_session::get_newest_index(data_type::index_type, std::string_view board,
                                           data_type::post_search_type search_type,
                                           std::string_view search_condition) {
  if (!keyword_search(search_type)) return -1;
  try {
    std::int64_t newest = 0;
    connection_.with_reconnects("搜尋", again_when_interrupted([&] { newest = open_search(board, search_condition); }));
    return newest;
  } catch (const interrupted&) {
    throw;
  } catch (const link_not_restored&) {
    throw;  // a drop is the run's failure, not a search that found nothing
  } catch (const bbs_error& failure) {
    log(std::string("無法在 ") + std::string(board) + " 板搜尋 " + std::string(search_condition) + ": " +
        failure.what());
    return -1;
  }
}

std::optional<post_record> ptt_session::get_post(std::string_view board, std::int64_t post_index,
                                                 data_type::post_search_type search_type,
                                                 std::string_view search_condition, bool) {
  if (!keyword_search(search_type)) throw bbs_error("只支援標題關鍵字搜尋");
  std::optional<post_record> record;
  connection_.with_reconnects("讀取搜尋結果", again_when_interrupted([&] {
    std::int64_t newest = on_results(board, search_condition);
    if (post_index < 1 || post_index > newest) return;
    // A page of the list is read once: the entries around a probe are free.
    record = record_from_list(results_.entry(connection_.link(), post_index, newest, options_.wait));
  }));
  return record;
}

void ptt_session::hint_next_posts(std::string_view board, data_type::post_search_type search_type,
                                  std::string_view search_condition, const std::vector<std::int64_t>& indexes) {
  bbs_link* link = connection_.current();
  if (!link || !keyword_search(search_type) || !search_.open || search_.board != board ||
      search_.condition != search_condition)
    return;
  const int ahead = requests_in_flight();
  if (ahead <= 1) return;
  if (auto list = read_board_list(link->view()); !list || !list->searching) return;
  try {
    results_.ask_ahead(*link, indexes, search_.newest, ahead);
  } catch (const link_lost&) {
    // The next request meets the lost link, and makes it again.
  }
}

crawl_result ptt_session::crawl_board(data_type::index_type, const post_handler_fn& handler, std::string_view board,
                                      std::int64_t start_index, std::int64_t end_index,
                                      data_type::post_search_type search_type, std::string_view search_condition,
                                      bool) {
  if (!keyword_search(search_type)) throw bbs_error("只支援標題關鍵字搜尋");
  crawl_result result;
  if (start_index > end_index) return result;
  std::int64_t newest = 0;
  connection_.with_reconnects("搜尋", again_when_interrupted([&] {
    settle_results();
    newest = on_results(board, search_condition);
  }));
  std::int64_t first = std::max<std::int64_t>(start_index, 1);
  std::int64_t last = std::min(end_index, newest);
  const std::string searched_board = board_of_search(search_condition);
  std::vector<scanned_entry> entries;
  if (first <= last) {
    struct end_progress {
      const scan_progress_fn& progress;
      ~end_progress() {
        if (progress) progress(0, 0);
      }
    } ends{options_.progress};
    // A window that fell out of step is told once a scan.
    bool told = false;
    const int window = requests_in_flight();
    scan_settings scan{options_.wait, window, options_.progress, [this, &told](std::string_view line) {
                         if (!std::exchange(told, true)) log(line);
                       }};
    // Entries read stay read: after a new connection the scan goes on at the
    // first one it lacks, so none is counted twice and none is skipped.
    connection_.with_reconnects(
        "讀取文章",
        again_when_interrupted([&] {
          const std::int64_t now_newest = on_results(board, search_condition);
          // Results are only ever added at the end; fewer than before means
          // the search was renumbered (ALLPOST trimmed), and an index would
          // name another article than the day search found.
          if (now_newest < last)
            throw bbs_error("重新連線後搜尋結果只剩 " + std::to_string(now_newest) + " 篇 (原本至少 " +
                            std::to_string(last) + " 篇)；ALLPOST 可能整理過，接下去讀會算錯文章，請重新執行");
          scan_articles(connection_.link(), searched_board, first, last, scan, entries);
        }),
        {[&] { return static_cast<std::int64_t>(entries.size()); },
         [&] {
           return "已讀完第 " + std::to_string(first) + " 到第 " +
                  std::to_string(first + static_cast<std::int64_t>(entries.size()) - 1) + " 篇 (共 " +
                  std::to_string(last - first + 1) + " 篇中的 " + std::to_string(entries.size()) + " 篇)";
         }});
    if (std::string line = other_boards_line(entries, search_condition); !line.empty()) log(line);
    bool any_gone = false;
    for (const auto& entry : entries) any_gone = any_gone || entry.content_gone;
    if (any_gone) {
      search_.open = false;  // the original boards are read next
      connection_.with_reconnects("查看被刪除的文章", again_when_interrupted([&] {
                                    resolve_deletions(connection_.link(), entries, window, options_.wait);
                                  }));
    }
  }
  for (std::int64_t index = start_index; index <= end_index; ++index) {
    const scanned_entry* entry =
        index >= first && index <= last ? &entries[static_cast<std::size_t>(index - first)] : nullptr;
    if (entry && !entry->other_board) {
      if (entry->record.delete_status != data_type::post_delete_status::NOT_DELETED) ++result.deleted_count;
      handler(entry->record);
    } else {
      result.failed_indices.push_back(index);
      handler(std::nullopt);
    }
  }
  return result;
}

void ptt_session::post(std::string_view board, std::string_view title, std::string_view content, int post_type,
                       int sign_file) {
  if (post_type != 1 || sign_file != 0)
    throw bbs_error("只能以不分類、不加簽名檔的方式發文 (post_type 1, sign_file 0)");
  search_.open = false;
  post_attempt attempt;
  // Held while the post is under way: a connection lost in the editor leaves
  // this text with the service, and the next login must know it for the tool's.
  connection_.typing(check_article(title, content).lines);
  struct forget_typing {
    session_link& link;
    ~forget_typing() { link.typing({}); }
  } forget{connection_};
  connection_.with_reconnects("發文", again_when_interrupted([&] {
    settle_results();
    search_.open = false;
    if (attempt.save_sent) {
      // The save key went out before the link was lost: the article may be on
      // the board. Posting again without looking could make two. The board is
      // entered afresh for each look: a list already shown does not show
      // entries added since, even at its end.
      auto on_the_board = [&] {
        go_to_main_menu(connection_.link(), options_.wait, requests_in_flight());
        enter_board(connection_.link(), board, options_.wait);
        return find_new_article(connection_.link(), *attempt.newest_before, connection_.account(), title,
                                options_.wait);
      };
      if (on_the_board()) return;
      // The old connection's server side may still be saving it.
      pause_for(std::chrono::seconds(3));
      if (on_the_board()) return;
      log("發文沒有完成，重新發文");
      attempt.save_sent = false;
    }
    post_article(connection_.link(), board, connection_.account(), title, content, options_.wait, attempt,
                 requests_in_flight());
  }));
  if (options_.today) log_same_title_today(board, title, attempt.same_title);
}

void ptt_session::log_same_title_today(std::string_view board, std::string_view title,
                                       const std::vector<list_entry>& same_title) {
  // A second run the same day posts again, as it should; the user is told.
  const std::string today(trim(options_.today()));
  std::string earlier;
  for (const list_entry& entry : same_title) {
    if (trim(entry.date) != today) continue;
    earlier.append(earlier.empty() ? "" : "、").append("第 ").append(std::to_string(entry.number)).append(" 篇 ");
    earlier.append(entry.author);
  }
  if (earlier.empty()) return;
  std::string line(board);
  line.append(" 板今天已有標題「").append(trim(title)).append("」的文章 (").append(earlier);
  log(line.append(")，這次仍照常發文"));
}

void ptt_session::logout() {
  connection_.end_session();
  bbs_link* link = connection_.current();
  if (!link) return;  // a lost link that could not be made again: nothing to end
  if (!connection_.logged_in()) {
    // A new connection that Ctrl-C cut short before its login ended: there is
    // no session to leave, and its link may be as dead as the one before.
    connection_.drop();
    return;
  }
  search_.open = false;
  std::string failure;
  try {
    failure = log_out(*link, results_, options_.wait, requests_in_flight());
  } catch (const interrupted&) {
    connection_.drop();
    throw;
  }
  if (!failure.empty()) log("登出時 PTT 沒有照常回應，已直接關閉連線: " + failure);
  connection_.drop();
}
