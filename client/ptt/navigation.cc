#include "client/ptt/navigation.h"

#include <cctype>
#include <optional>
#include <vector>

#include "client/errors.h"
#include "client/ptt/article_screen.h"
#include "client/ptt/session_events.h"
#include "client/ptt/typed_text.h"
#include "util/trim.h"

namespace {

bool bottom_row_drawn(const screen& s) { return !s.line(screen_rows - 1).empty(); }

bool shows_save_menu(const screen& s) { return s.line(0).find("檔案處理") != std::string::npos; }

std::string typed(bbs_link& link, std::string_view text, std::string_view what) {
  if (auto reason = untypable_reason(text)) throw bbs_error(std::string(what) + reason->c_str());
  auto bytes = encode_for_service(text, link.encoding());
  if (!bytes) throw bbs_error(std::string(what) + "含有 PTT 無法儲存的字元");
  return *bytes;
}

// The board the board's information screen ('i') names: "《Board》看板設定".
std::string board_from_information(const screen& s) {
  auto at = s.find("》看板設定");
  if (!at) return {};
  std::string line = s.text(at->row, 0, at->col);
  auto open = line.rfind("《");
  return open == std::string::npos ? std::string() : std::string(trim(line.substr(open + 3)));
}

// A screen that says no (the main menu after a board's name, the whole board
// after a search) is drawn once more before it is believed: a redraw asked
// for now comes after anything still on its way.
void confirm(bbs_link& link, const screen_ready_fn& ready, std::chrono::milliseconds wait, std::string_view what) {
  request_screen(link, "", ready, wait, what);
}

// Any screen that the way to the main menu knows; the editor's save menu
// leaves its bottom row empty.
bool known_on_the_way(const screen& s) { return bottom_row_drawn(s) || shows_save_menu(s); }

}  // namespace

std::string jump_keys(std::int64_t number) {
  std::string keys = "0";
  return keys.append(std::to_string(number)).append(keys::enter);
}

std::string from_list(std::string_view keys) {
  std::string out(keys::ctrl_c);
  out.append(keys);
  return out;
}

bool is_main_menu(const screen& s) {
  return s.line(0).rfind("【主功能表】", 0) == 0 && bottom_row_drawn(s);
}

bool asks_for_any_key(const screen& s) {
  return s.line(screen_rows - 1).find("按任意鍵繼續") != std::string::npos;
}

std::string quote_screen(const screen& s) {
  std::string top = s.line(0);
  std::string last;
  for (int row = screen_rows - 1; row > 0 && last.empty(); --row) last = s.line(row);
  std::string quote = "「";
  quote.append(top);
  if (!last.empty()) quote.append("」…「").append(last);
  quote.append("」");
  return quote;
}

std::optional<std::string> key_to_leave(const screen& s) {
  std::string key;
  bool from_a_list = false;  // a list, the reader or a menu: Ctrl-C first
  if (asks_to_chat(s)) key = keys::ctrl_c;  // declined
  else if (asks_to_play_movie(s)) key = "n";
  else if (plays_movie(s)) key = "q";
  else if (asks_for_any_key(s)) key = " ";
  else if (read_board_list(s) || read_article_page(s)) key = "q", from_a_list = true;
  else if (shows_save_menu(s)) key = "a\r";  // the editor's save menu: abandon
  // The editor (an article cut short by Ctrl-C): to its save menu, and out
  // through its abandon, so that the service keeps no draft of it.
  else if (s.line(screen_rows - 1).find("編輯文章") != std::string::npos) key = keys::ctrl_x;
  else return std::nullopt;
  return from_a_list ? from_list(key) : key;
}

void go_to_main_menu(bbs_link& link, std::chrono::milliseconds wait, int window) {
  // Something asked for may still be on its way (a wait cut short by Ctrl-C,
  // say): the screen is drawn once more, so that the keys below suit the
  // screen they meet.
  if (link.in_flight() > 0) link.drain(wait);
  if (!link.settled()) {
    try {
      link.request("", known_on_the_way, wait, "目前的畫面");
    } catch (const wait_timeout&) {
      // Another screen than any known: the steps below take it from there.
    }
  }
  // Each step leaves one level: an article, a search, a board, a notice.
  for (int step = 0; step < 8; ++step) {
    const screen& s = link.view();
    if (is_main_menu(s)) return;
    // From a search's results, its board's list and then the main menu, the
    // two requests together: "q" leaves whatever screen it meets.
    if (auto list = read_board_list(s); window > 1 && list && list->searching) {
      const std::vector<row_request> row = {{from_list("q"), known_on_the_way, "回到主選單"},
                                            {from_list("q"), known_on_the_way, "回到主選單"}};
      try {
        request_row(link, row, [&link](std::size_t i) {
          auto now = read_board_list(link.view());
          return i == 0 ? now && !now->searching : is_main_menu(link.view());
        }, window, wait);
      } catch (const interrupted_by_user&) {
        // Drained: the steps below take care of what is on screen.
      }
      continue;
    }
    // Else a menu: left goes up a level.
    link.request(key_to_leave(s).value_or(from_list(keys::left)), known_on_the_way, wait, "回到主選單");
  }
  if (!is_main_menu(link.view())) throw bbs_error("回不到主選單，畫面停在 " + quote_screen(link.view()));
}

std::string enter_board_keys(bbs_link& link, std::string_view board) {
  std::string keys = "s";
  return from_list(keys.append(typed(link, board, "看板名稱")).append(keys::enter));
}

bool board_entered(const screen& s) {
  return read_board_list(s) || asks_for_any_key(s) || plays_movie(s) || is_main_menu(s);
}

board_list enter_board(bbs_link& link, std::string_view board, std::chrono::milliseconds wait) {
  const auto landed = board_entered;
  request_screen(link, enter_board_keys(link, board), landed, wait, "進入看板 " + std::string(board));
  if (is_main_menu(link.view())) confirm(link, landed, wait, "進入看板 " + std::string(board));
  // The welcome note waits for a key; an animated one plays first, until q.
  for (int notes = 0; notes < 4 && (asks_for_any_key(link.view()) || plays_movie(link.view())); ++notes)
    request_screen(link, plays_movie(link.view()) ? "q" : " ", landed, wait, "看板 " + std::string(board) + " 的進板畫面");
  auto list = read_board_list(link.view());
  auto refused = [&] {
    return no_such_board("PTT 沒有 " + std::string(board) + " 這個看板，畫面停在 " + quote_screen(link.view()));
  };
  if (!list) throw refused();
  if (list->board.empty()) {
    // No room for the name on the title line: the board's information
    // screen names it. It waits for a key; for a moderator, any key but
    // Ctrl-P leaves it without changing a thing.
    request_screen(link, from_list("i"), [](const screen& s) { return !board_from_information(s).empty() && bottom_row_drawn(s); },
                 wait, "看板 " + std::string(board) + " 的看板資訊");
    const std::string shown = board_from_information(link.view());
    request_screen(link, " ", [](const screen& s) { return read_board_list(s).has_value(); }, wait,
                 "看板 " + std::string(board) + " 的文章列表");
    list = read_board_list(link.view());
    list->board = shown;
  }
  // The board prompt completes names, so a name it lacks can land elsewhere.
  if (!same_name(list->board, board)) throw refused();
  return *list;
}

namespace {

std::string search_keys(bbs_link& link, std::string_view keyword, bool by_author) {
  std::string keys = by_author ? "a" : "/";
  return from_list(keys.append(typed(link, keyword, "搜尋條件")).append(keys::enter).append("$"));
}

bool a_list(const screen& s) { return read_board_list(s).has_value(); }

}  // namespace

board_list search_list(bbs_link& link, std::string_view keyword, bool by_author, std::chrono::milliseconds wait) {
  request_screen(link, search_keys(link, keyword, by_author), a_list, wait, "搜尋 " + std::string(keyword) + " 的結果");
  if (!read_board_list(link.view())->searching)
    confirm(link, [](const screen& s) { return read_board_list(s).has_value(); }, wait,
            "搜尋 " + std::string(keyword) + " 的結果");
  auto list = read_board_list(link.view());
  if (!list) throw bbs_error("搜尋 " + std::string(keyword) + " 後畫面停在 " + quote_screen(link.view()));
  return *list;
}

board_list jump_to(bbs_link& link, std::int64_t number, std::chrono::milliseconds wait) {
  request_screen(link, from_list(jump_keys(number)), [number](const screen& s) { return list_cursor_on(s, number); },
                 wait, "第 " + std::to_string(number) + " 篇的列表");
  return *read_board_list(link.view());
}

std::int64_t open_title_search(bbs_link& link, std::string_view board, std::string_view condition,
                               std::chrono::milliseconds wait, int window) {
  go_to_main_menu(link, wait, window);
  // Sent ahead, the search counts only on the board's own list: a welcome
  // note, another board or none, and a search without results are walked
  // again one request at a time.
  std::optional<board_list> results;
  if (window > 1) {
    const std::vector<row_request> row = {
        {enter_board_keys(link, board), board_entered, "進入看板 " + std::string(board)},
        {search_keys(link, condition, false), a_list, "搜尋 " + std::string(condition) + " 的結果"}};
    const std::size_t came = request_row(link, row, [&](std::size_t i) {
      auto list = read_board_list(link.view());
      return list && (i == 0 ? !list->searching && same_name(list->board, board) : list->searching);
    }, window, wait);
    if (came == row.size()) results = read_board_list(link.view());
    else go_to_main_menu(link, wait);
  }
  if (!results) {
    enter_board(link, board, wait);
    results = search_list(link, condition, false, wait);
  }
  // With no result the service stays on the whole board; the title line says which.
  if (results->board.empty())
    throw bbs_error("看板 " + std::string(board) + " 的標題列沒有顯示看板名稱，無法分辨搜尋有沒有結果");
  if (!results->searching) return 0;
  const std::int64_t newest = results->newest_shown();  // "$" put the cursor on the newest result
  if (newest == 0) throw bbs_error("搜尋結果的列表上沒有文章");
  return newest;
}
