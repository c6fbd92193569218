#include "client/ptt/editor.h"

#include <cctype>
#include <charconv>

#include "client/errors.h"
#include "client/ptt/navigation.h"
#include "client/ptt/session_events.h"
#include "client/ptt/typed_text.h"
#include "util/trim.h"

namespace {

using std::chrono::milliseconds;

bool shows(const screen& s, std::string_view text) { return s.find(text).has_value(); }

std::vector<std::string> split_lines(std::string_view content) {
  std::vector<std::string> lines;
  while (!content.empty()) {
    auto end = content.find('\n');
    std::string_view line = content.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    content.remove_prefix(end + 1);
  }
  return lines;
}

// The number of the board's newest entry (0 for an empty board). "$" moves
// the cursor to the last row, which is a pinned entry on a board that has
// some; the newest real entry is right above them, on the same page.
std::int64_t newest_entry(bbs_link& link, milliseconds wait) {
  request_screen(link, from_list("$"), [](const screen& s) { return read_board_list(s).has_value(); }, wait,
               "看板的最新文章");
  return read_board_list(link.view())->newest_shown();
}

// A request in the editor. A message that lands there covers the status line
// and takes no key; End, which does nothing where the cursor stands (at the
// start of an empty line), has the editor draw its status line again.
void editor_request(bbs_link& link, std::string_view keys, const screen_ready_fn& ready, milliseconds wait,
                    std::string_view what) {
  auto ready_or_message = [&](const screen& s) { return ready(s) || shows_message(s); };
  link.request(keys, ready_or_message, wait, what);
  for (int again = 0; again < 3 && !ready(link.view()); ++again)
    link.request("\x1b[4~", ready_or_message, wait, what);
  if (!ready(link.view())) throw wait_timeout("等待" + std::string(what) + "時一直被訊息蓋住狀態列");
}

}  // namespace

bool find_new_article(bbs_link& link, std::int64_t newest_before, std::string_view account_id,
                      std::string_view title, milliseconds wait) {
  newest_entry(link, wait);
  const board_list list = *read_board_list(link.view());
  std::string_view id = account_id.substr(0, account_id.find(','));
  // A pinned entry is a copy of an older one: never the new article.
  for (const list_entry& entry : list.entries)
    if (!entry.pinned && entry.number > newest_before && same_name(entry.author, id) && entry.title == trim(title))
      return true;
  return false;
}

article_text check_article(std::string_view title, std::string_view content) {
  article_text text;
  if (trim(title).empty()) {
    text.refusal = "標題是空的";
    return text;
  }
  if (auto reason = untypable_reason(title)) {
    text.refusal = "標題" + *reason;
    return text;
  }
  if (service_length(title) > max_title_length) {
    text.refusal = "標題超過 PTT 的 " + std::to_string(max_title_length) + " 字元上限";
    return text;
  }
  text.lines = split_lines(content);
  if (text.lines.size() > max_lines) {
    text.refusal = "內容有 " + std::to_string(text.lines.size()) + " 行，超過編輯器的 " +
                   std::to_string(max_lines) + " 行上限";
    return text;
  }
  for (std::size_t i = 0; i < text.lines.size(); ++i) {
    const std::string& line = text.lines[i];
    std::string where = "內容第 " + std::to_string(i + 1) + " 行";
    if (auto reason = untypable_reason(line)) text.refusal = where + *reason;
    else if (service_length(line) > max_line_length)
      text.refusal = where + "超過編輯器的 " + std::to_string(max_line_length) + " 字元上限";
    if (text.refusal) return text;
  }
  return text;
}

std::optional<editor_status> read_editor_status(const screen& s) {
  std::string last = s.line(screen_rows - 1);
  if (last.find("編輯文章") == std::string::npos) return std::nullopt;
  auto bar = last.rfind("║");
  if (bar == std::string::npos) return std::nullopt;
  std::string_view position = trim(std::string_view(last).substr(bar + std::string_view("║").size()));
  auto colon = position.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  editor_status status;
  std::string_view number = trim(position.substr(0, colon));
  if (std::from_chars(number.data(), number.data() + number.size(), status.line).ec != std::errc())
    return std::nullopt;
  // Colour editing ('A') changes nothing that plain text needs.
  status.plain_modes = last.find("║插入│aipr║") != std::string::npos || last.find("║插入│Aipr║") != std::string::npos;
  return status;
}

void post_article(bbs_link& link, std::string_view board, std::string_view account_id, std::string_view title,
                  std::string_view content, milliseconds wait, post_attempt& attempt) {
  article_text text = check_article(title, content);
  if (text.refusal) throw bbs_error("無法發文: " + *text.refusal + "；沒有貼出任何文章");
  auto typed_title = encode_for_service(title, link.encoding());
  if (!typed_title) throw bbs_error("無法發文: 標題含有 PTT 無法儲存的字元；沒有貼出任何文章");
  std::string body;
  for (const std::string& line : text.lines) {
    auto bytes = encode_for_service(line, link.encoding());
    if (!bytes) throw bbs_error("無法發文: 內容含有 PTT 無法儲存的字元；沒有貼出任何文章");
    body.append(*bytes).append(keys::enter);
  }

  go_to_main_menu(link, wait);
  enter_board(link, board, wait);
  // The newest entry before posting, to find the new article by afterwards.
  const std::int64_t newest = newest_entry(link, wait);
  if (!attempt.newest_before) attempt.newest_before = newest;
  const std::int64_t newest_before = *attempt.newest_before;
  auto category_or_refusal = [](const screen& s) { return shows(s, "種類：") || asks_for_any_key(s); };
  request_screen(link, from_list(keys::ctrl_p), category_or_refusal, wait, "發文的種類提示");
  if (!shows(link.view(), "種類："))
    throw bbs_error("PTT 不讓這個帳號在 " + std::string(board) + " 板發文: " + quote_screen(link.view()));
  // Enter: no category, so the title stays exactly as given.
  request_screen(link, keys::enter, [](const screen& s) { return shows(s, "標題："); }, wait, "發文的標題提示");
  editor_request(link, *typed_title + std::string(keys::enter),
                 [](const screen& s) { return read_editor_status(s).has_value(); }, wait, "編輯器");
  editor_status fresh = *read_editor_status(link.view());
  auto leave_editor = [&] {
    link.request(keys::ctrl_x, [](const screen& s) { return shows(s, "檔案處理"); }, wait, "編輯器的存檔選單");
    link.request("a\r", [](const screen& s) { return asks_for_any_key(s) || read_editor_status(s).has_value(); },
                 wait, "放棄文章");
  };
  if (!fresh.plain_modes || fresh.line != 1) {
    leave_editor();
    throw bbs_error("編輯器不在預設的輸入模式，為免內容走樣，沒有貼出任何文章");
  }

  // The whole text is typed at once; the cursor then stands on the line after it.
  const int expected_line = static_cast<int>(text.lines.size()) + 1;
  auto typed_all = [expected_line](const screen& s) {
    auto status = read_editor_status(s);
    return status && status->line == expected_line;
  };
  try {
    editor_request(link, body, typed_all, wait + milliseconds(body.size() / 8), "輸入文章內容");
  } catch (const wait_timeout&) {
    leave_editor();
    throw bbs_error("編輯器沒有收下全部 " + std::to_string(text.lines.size()) + " 行，沒有貼出任何文章");
  }

  link.request(keys::ctrl_x, [](const screen& s) { return shows(s, "檔案處理"); }, wait, "編輯器的存檔選單");
  // The service confirms with "順利貼出佈告" above an "any key" bar, but not
  // always where a screen model keeps it; so the list is the proof: the new
  // article must be there after the entries seen before.
  auto outcome = [](const screen& s) {
    return shows(s, "順利貼出佈告") || shows(s, "簽名檔") || asks_for_any_key(s) || read_editor_status(s) ||
           shows(s, "疑似不當內容");
  };
  attempt.save_sent = true;  // from here on, the article may be on the board
  link.send_and_wait("s\r", outcome, wait + wait, "發文結果");
  if (shows(link.view(), "簽名檔") && !asks_for_any_key(link.view()))
    link.send_and_wait("0\r", outcome, wait + wait, "發文結果");  // no signature
  std::string answer = quote_screen(link.view());
  if (shows(link.view(), "疑似不當內容")) {
    // PTT's filter took the text for an advertisement or worse: the article
    // is not posted, and PTT asks for a key it names to go on.
    if (auto key = link.view().find("請按<"); key) {
      const std::string letter = link.view().text(key->row, key->col + 5, key->col + 6);  // after "請按<"
      link.send(letter);
    }
    throw bbs_error("PTT 判定報告的內容疑似廣告或違法而退回，沒有貼出 (PTT 把原文存進了信箱): " + answer);
  }
  if (!asks_for_any_key(link.view())) throw bbs_error("PTT 沒有確認發文: " + answer);
  request_screen(link, " ", [](const screen& s) { return read_board_list(s).has_value(); }, wait, "發文後的文章列表");
  if (!find_new_article(link, newest_before, account_id, title, wait))
    throw bbs_error("PTT 沒有確認發文，" + std::string(board) + " 板上也找不到這篇文章: " + answer);
}
