#include "client/ptt/navigation.h"

#include <cctype>
#include <optional>

#include "client/errors.h"
#include "client/ptt/article_screen.h"
#include "client/ptt/typed_text.h"

namespace {

bool bottom_row_drawn(const screen& s) { return !s.line(screen_rows - 1).empty(); }

std::string typed(bbs_link& link, std::string_view text, std::string_view what) {
  if (auto reason = untypable_reason(text)) throw bbs_error(std::string(what) + reason->c_str());
  auto bytes = encode_for_service(text, link.encoding());
  if (!bytes) throw bbs_error(std::string(what) + "含有 PTT 無法儲存的字元");
  return *bytes;
}

}  // namespace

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

void go_to_main_menu(bbs_link& link, std::chrono::milliseconds wait) {
  // An answer may still be on its way (after Ctrl-C cut a wait short, say):
  // let it land first, so that the keys below suit the screen they meet.
  for (int settle = 0; settle < 10 && link.pump(std::chrono::milliseconds(100)); ++settle) {
  }
  // Each step leaves one level: an article, a search, a board, a notice.
  for (int step = 0; step < 8; ++step) {
    const screen& s = link.view();
    if (is_main_menu(s)) return;
    std::string_view key = keys::left;
    if (asks_for_any_key(s)) key = " ";
    else if (read_board_list(s) || read_article_page(s)) key = "q";
    else if (s.line(0).find("檔案處理") != std::string::npos) key = "a\r";  // the editor's save menu: abandon
    link.request(key, [](const screen& now) { return bottom_row_drawn(now); }, wait, "回到主選單");
  }
  if (!is_main_menu(link.view())) throw bbs_error("回不到主選單，畫面停在 " + quote_screen(link.view()));
}

board_list enter_board(bbs_link& link, std::string_view board, std::chrono::milliseconds wait) {
  std::string keys = "s";
  keys.append(typed(link, board, "看板名稱")).append(keys::enter);
  auto landed = [](const screen& s) { return read_board_list(s) || asks_for_any_key(s) || is_main_menu(s); };
  link.request(keys, landed, wait, "進入看板 " + std::string(board));
  for (int notes = 0; notes < 3 && asks_for_any_key(link.view()); ++notes)
    link.request(" ", landed, wait, "看板 " + std::string(board) + " 的進板畫面");
  auto list = read_board_list(link.view());
  // The board prompt completes names, so a name it lacks can land elsewhere.
  if (!list || !same_name(list->board, board))
    throw no_such_board("PTT 沒有 " + std::string(board) + " 這個看板，畫面停在 " + quote_screen(link.view()));
  return *list;
}

board_list search_list(bbs_link& link, std::string_view keyword, bool by_author, std::chrono::milliseconds wait) {
  std::string keys = by_author ? "a" : "/";
  keys.append(typed(link, keyword, "搜尋條件")).append(keys::enter).append("$");
  link.request(keys, [](const screen& s) { return read_board_list(s).has_value(); }, wait,
               "搜尋 " + std::string(keyword) + " 的結果");
  return *read_board_list(link.view());
}

board_list jump_to(bbs_link& link, std::int64_t number, std::chrono::milliseconds wait) {
  auto at_number = [number](const screen& s) {
    auto list = read_board_list(s);
    const list_entry* cursor = list ? list->at_cursor() : nullptr;
    return cursor && cursor->number == number;
  };
  std::string keys = std::to_string(number);
  keys.append(keys::enter);
  link.request(keys, at_number, wait, "第 " + std::to_string(number) + " 篇的列表");
  return *read_board_list(link.view());
}
