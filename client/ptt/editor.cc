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

namespace {

// Whether the list shows an entry after `newest_before` that is `account_id`'s
// article titled `title`. A pinned entry is a copy of an older one: never the
// new article.
bool shows_new_article(const board_list& list, std::int64_t newest_before, std::string_view account_id,
                       std::string_view title) {
  std::string_view id = account_id.substr(0, account_id.find(','));
  for (const list_entry& entry : list.entries)
    if (!entry.pinned && entry.number > newest_before && same_name(entry.author, id) && entry.title == trim(title))
      return true;
  return false;
}

// The board's newest entry before the first try, and the entries of the same
// title that its page shows, from the list after "$".
void note_newest(post_attempt& attempt, const board_list& list, std::string_view title) {
  if (attempt.newest_before) return;
  attempt.newest_before = list.newest_shown();
  for (const list_entry& entry : list.entries)
    if (!entry.pinned && entry.title == trim(title)) attempt.same_title.push_back(entry);
}

bool shows_category_prompt(const screen& s) { return shows(s, "種類："); }
bool shows_title_prompt(const screen& s) { return shows(s, "標題："); }

[[noreturn]] void refuse_post(std::string_view board, const std::string& quote) {
  throw bbs_error("PTT 不讓這個帳號在 " + std::string(board) + " 板發文: " + quote);
}

// From the main menu into the board, to its newest entry, and on to the
// post's category and title prompts: the four requests in one row. Each key
// is harmless where the one before may lead instead: "$" and Ctrl-P pass a
// welcome note or do nothing on the main menu, Enter at a refusal only
// leaves it (the title is typed only once its prompt is seen). True at the
// title prompt; false when a screen on the way was another (a welcome note,
// a title line without the board's name), the service left where it stands.
bool straight_to_title_prompt(bbs_link& link, std::string_view board, std::string_view title, milliseconds wait,
                              int window, post_attempt& attempt) {
  auto whole = [](const screen& s) { return !s.line(screen_rows - 1).empty() || shows_title_prompt(s); };
  const std::vector<row_request> row = {
      {enter_board_keys(link, board), board_entered, "進入看板 " + std::string(board)},
      {from_list("$"), whole, "看板的最新文章"},
      {from_list(keys::ctrl_p), [](const screen& s) { return shows_category_prompt(s) || asks_for_any_key(s); },
       "發文的種類提示"},
      {std::string(keys::enter), whole, "發文的標題提示"},
  };
  std::string refusal;  // PTT's words, quoted before Enter leaves them
  auto in_step = [&](std::size_t i) {
    const screen& s = link.view();
    auto list = read_board_list(s);
    switch (i) {
      case 0:
        return list && !list->board.empty() && same_name(list->board, board);
      case 1:
        if (list) note_newest(attempt, *list, title);
        return list.has_value();
      case 2:
        if (!shows_category_prompt(s)) refusal = quote_screen(s);
        return refusal.empty();
      default:
        return shows_title_prompt(s);
    }
  };
  const std::size_t came = request_row(link, row, in_step, window, wait);
  if (!refusal.empty()) refuse_post(board, refusal);
  return came == row.size();
}

}  // namespace

bool find_new_article(bbs_link& link, std::int64_t newest_before, std::string_view account_id,
                      std::string_view title, milliseconds wait) {
  newest_entry(link, wait);
  return shows_new_article(*read_board_list(link.view()), newest_before, account_id, title);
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
                  std::string_view content, milliseconds wait, post_attempt& attempt, int window) {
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

  go_to_main_menu(link, wait, window);
  if (window <= 1 || !straight_to_title_prompt(link, board, title, wait, window, attempt)) {
    // One request at a time, past whatever the row met (from where it
    // stopped, back to the main menu first).
    if (window > 1) go_to_main_menu(link, wait);
    enter_board(link, board, wait);
    // The newest entry before posting, to find the new article by afterwards.
    newest_entry(link, wait);
    note_newest(attempt, *read_board_list(link.view()), title);
    request_screen(link, from_list(keys::ctrl_p),
                   [](const screen& s) { return shows_category_prompt(s) || asks_for_any_key(s); }, wait,
                   "發文的種類提示");
    if (!shows_category_prompt(link.view())) refuse_post(board, quote_screen(link.view()));
    // Enter: no category, so the title stays exactly as given.
    request_screen(link, keys::enter, shows_title_prompt, wait, "發文的標題提示");
  }
  const std::int64_t newest_before = *attempt.newest_before;
  editor_request(link, *typed_title + std::string(keys::enter),
                 [](const screen& s) { return read_editor_status(s).has_value(); }, wait, "編輯器");
  editor_status fresh = *read_editor_status(link.view());
  auto save_menu = [](const screen& s) { return shows(s, "檔案處理"); };
  auto abandon = [&] {
    link.request("a\r", [](const screen& s) { return asks_for_any_key(s) || read_editor_status(s).has_value(); },
                 wait, "放棄文章");
  };
  auto leave_editor = [&] {
    link.request(keys::ctrl_x, save_menu, wait, "編輯器的存檔選單");
    abandon();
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
  const milliseconds typing = wait + milliseconds(body.size() / 8);
  const std::string not_taken = "編輯器沒有收下全部 " + std::to_string(text.lines.size()) + " 行，沒有貼出任何文章";
  if (window > 1) {
    // The text and the save menu in one row; the save itself waits until
    // the editor's status line showed the whole text taken. A message over
    // that line makes the post start again.
    const std::vector<row_request> row = {
        {body, [&](const screen& s) { return read_editor_status(s).has_value() || shows_message(s); }, "輸入文章內容"},
        {std::string(keys::ctrl_x), save_menu, "編輯器的存檔選單"}};
    const std::size_t came = request_row(
        link, row, [&](std::size_t i) { return i == 0 ? typed_all(link.view()) : save_menu(link.view()); }, window,
        typing);
    if (came < row.size()) {
      if (save_menu(link.view())) abandon();
      else if (read_editor_status(link.view())) leave_editor();
      throw bbs_error(came == 0 ? not_taken : "編輯器的存檔選單沒有出現，沒有貼出任何文章: " + quote_screen(link.view()));
    }
  } else {
    try {
      editor_request(link, body, typed_all, typing, "輸入文章內容");
    } catch (const wait_timeout&) {
      leave_editor();
      throw bbs_error(not_taken);
    }
    link.request(keys::ctrl_x, save_menu, wait, "編輯器的存檔選單");
  }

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
  // Past the notice to the list, and its newest entries: a key on the list
  // and "$", which only moves its cursor wherever the key leads.
  auto a_list = [](const screen& s) { return read_board_list(s).has_value(); };
  const std::vector<row_request> proof = {{" ", a_list, "發文後的文章列表"}, {from_list("$"), a_list, "看板的最新文章"}};
  const std::size_t came = request_row(link, proof, [](std::size_t) { return true; }, window, wait);
  auto list = read_board_list(link.view());
  if (came < proof.size() || !list || !shows_new_article(*list, newest_before, account_id, title))
    throw bbs_error("PTT 沒有確認發文，" + std::string(board) + " 板上也找不到這篇文章: " + answer);
}
