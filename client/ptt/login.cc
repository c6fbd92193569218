#include "client/ptt/login.h"

#include <string.h>

#include <string>

#include "client/errors.h"
#include "client/ptt/article_screen.h"
#include "client/ptt/navigation.h"
#include "client/ptt/typed_text.h"
#include "util/trim.h"

namespace {

using clock_type = std::chrono::steady_clock;
using std::chrono::milliseconds;

bool shows(const screen& s, std::string_view text) { return s.find(text).has_value(); }

// A question whose answer field is still empty: the line holding `question`
// ends with `prompt_end`. The service echoes an answer into the field and may
// draw that line again while it goes on to the next screen, so a question
// already answered must not be taken for a new one.
bool asks(const screen& s, std::string_view question, std::string_view prompt_end) {
  for (int row = 0; row < screen_rows; ++row) {
    std::string line = s.line(row);
    auto at = line.find(question);
    if (at == std::string::npos) continue;
    auto end = line.find(prompt_end, at);
    return end != std::string::npos && trim(std::string_view(line).substr(end + prompt_end.size())).empty();
  }
  return false;
}

// Wipes a string that held the password, whatever its length.
void wipe(std::string& text) {
  explicit_bzero(text.data(), text.size());
  text.clear();
}

// The encoding in which `data` holds `text`, if it does. A service speaks Big5
// unless it runs in UTF-8 from the start, and switches to UTF-8 right after an
// ID ending in "," unless it does not offer UTF-8 at all: so each prompt is
// looked for in both.
std::optional<text_encoding> encoding_of(const std::string& data, std::string_view text) {
  if (data.find(text) != std::string::npos) return text_encoding::utf8;
  auto big5 = encode_for_service(text, text_encoding::big5);
  if (big5 && data.find(*big5) != std::string::npos) return text_encoding::big5;
  return std::nullopt;
}

std::optional<text_encoding> password_prompt_encoding(const std::string& data) {
  return encoding_of(data, "您的密碼");
}

bool id_refused(const std::string& data) {
  for (std::string_view text : {"這裡沒有這個人啦", "請重新輸入"})
    for (auto encoding : {text_encoding::utf8, text_encoding::big5})
      if (auto bytes = encode_for_service(text, encoding); bytes && data.find(*bytes) != std::string::npos)
        return true;
  return false;
}

[[noreturn]] void refuse(const bbs_link& link, std::string_view why) {
  throw bbs_error(std::string(why) + "；PTT 的畫面: " + quote_screen(link.view()));
}

}  // namespace

login_screen classify_login_screen(const screen& s) {
  if (is_main_menu(s)) return login_screen::main_menu;
  if (shows(s, "密碼不對")) return login_screen::wrong_password;
  if (shows(s, "這裡沒有這個人啦")) return login_screen::no_such_id;
  if (asks(s, "重複登入的連線", "[Y/n]")) return login_screen::duplicate_login;
  if (asks(s, "錯誤嘗試的記錄", "[Y/n]")) return login_screen::failed_attempts_log;
  if (asks(s, "確定要覆蓋", "[y/N]")) return login_screen::draft_overwrite;
  if (asks(s, "請選擇暫存檔", "]:")) return login_screen::draft_slot;
  if (asks(s, "文章尚未完成", "[S]")) return login_screen::draft_recovery;
  if (shows(s, "兩階段")) return login_screen::two_factor;
  if (asks_for_any_key(s)) return login_screen::any_key;
  if (read_article_page(s)) return login_screen::pager;
  if (shows(s, "請輸入您的密碼")) return login_screen::asks_password;
  if (shows(s, "請輸入代號")) return login_screen::asks_id;
  return login_screen::unknown;
}

void log_in(bbs_link& link, std::string_view account_id, std::string_view password, milliseconds wait) {
  if (auto reason = untypable_reason(account_id)) throw bbs_error("帳號" + *reason);
  if (account_id.empty()) throw bbs_error("帳號是空的");
  if (untypable_reason(password)) throw bbs_error("密碼含有無法輸入的字元");

  link.start_capture();
  link.wait_for([&link](const screen&) { return encoding_of(link.captured(), "請輸入代號").has_value(); }, wait,
                "登入畫面");
  link.set_encoding(*encoding_of(link.captured(), "請輸入代號"));

  // "ID," asks for UTF-8, so that any text goes through unchanged.
  std::string id(account_id);
  if (id.back() != ',') id += ',';
  link.start_capture();
  link.send_and_wait(id + "\r",
                     [&link](const screen&) {
                       return password_prompt_encoding(link.captured()) || id_refused(link.captured());
                     },
                     wait, "密碼提示");
  auto encoding = password_prompt_encoding(link.captured());
  if (!encoding) refuse(link, "PTT 不接受帳號 " + std::string(account_id));
  link.set_encoding(*encoding);

  std::string keys = encode_for_service(password, *encoding).value_or("");
  if (keys.empty() && !password.empty()) throw bbs_error("密碼含有無法輸入的字元");
  keys += "\r\x0c";
  std::uint64_t clears = link.view().clears();
  std::string acted_on;  // the screen last answered, so that its redraw is not answered twice
  link.send(keys);
  wipe(keys);

  // The service may take a while here (it checks the password, and waits before
  // closing a duplicate connection), so the whole way to the main menu gets a
  // generous deadline of its own.
  auto deadline = clock_type::now() + 4 * wait;
  int draft_slot = 0;
  auto signature = [](const screen& s) {
    std::string text;
    for (int row = 0; row < screen_rows; ++row) text.append(s.line(row)).push_back('\n');
    return text;
  };
  for (;;) {
    auto known = [&](const screen& s) {
      login_screen kind = classify_login_screen(s);
      return s.clears() > clears && kind != login_screen::unknown && kind != login_screen::asks_password;
    };
    // The redraw of the screen just answered is not a new question; but the
    // same question may truly come again, so after a short wait it counts.
    auto fresh = [&](const screen& s) { return known(s) && signature(s) != acted_on; };
    for (;;) {
      auto left = std::chrono::duration_cast<milliseconds>(deadline - clock_type::now());
      if (left <= milliseconds(0)) {
        // Not a screen since the last answer: the link is dead, not the login refused.
        if (link.view().clears() <= clears) throw link_silent("登入時 PTT 沒有任何回應");
        refuse(link, "登入沒有完成");
      }
      try {
        link.wait_for(fresh, std::min<milliseconds>(left, std::chrono::seconds(3)), "登入後的畫面", false);
        break;
      } catch (const wait_timeout&) {
        if (known(link.view())) break;
      } catch (const link_silent&) {
        // Quiet for a moment: the service may be checking the password or
        // closing another connection, or waiting on a question seen before.
        if (known(link.view())) break;
      }
    }
    const screen& s = link.view();
    // Views of constant keys, copied once below: assigning literals to a
    // std::string here makes g++ 12 at -O3 report a false -Wrestrict (GCC bug
    // 105651).
    std::string_view answer;
    char slot_keys[] = {'0', '\r'};
    switch (classify_login_screen(s)) {
      case login_screen::main_menu:
        return;
      case login_screen::wrong_password:
        refuse(link, "密碼不對");
      case login_screen::no_such_id:
      case login_screen::asks_id:
        refuse(link, "PTT 不接受這個帳號或密碼");
      case login_screen::two_factor:
        refuse(link, "這個帳號要求兩階段驗證碼，本工具無法登入");
      case login_screen::duplicate_login:
        answer = "n\r";  // keep the user's other connection
        break;
      case login_screen::failed_attempts_log:
        answer = "n\r";  // keep the record of failed attempts: it is the user's
        break;
      case login_screen::draft_recovery:
        answer = "s\r";  // keep the unfinished article as a draft
        break;
      case login_screen::draft_slot:
        if (draft_slot > 9) refuse(link, "暫存檔都已有內容，無法保留未完成的文章");
        slot_keys[0] = static_cast<char>('0' + draft_slot);
        answer = std::string_view(slot_keys, sizeof slot_keys);
        break;
      case login_screen::draft_overwrite:
        answer = "n\r";  // never overwrite a draft: try the next slot
        ++draft_slot;
        break;
      case login_screen::any_key:
        answer = " ";
        break;
      case login_screen::pager:
        answer = "q";
        break;
      case login_screen::asks_password:
      case login_screen::unknown:
        continue;  // not reached: `known` waits past these
    }
    acted_on = signature(s);
    clears = s.clears();
    std::string reply(answer);
    reply += '\x0c';
    link.send(reply);
  }
}
