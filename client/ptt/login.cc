#include "client/ptt/login.h"

#include <cmath>
#include <string>

#include "client/errors.h"
#include "client/ptt/article_screen.h"
#include "client/ptt/list_screen.h"
#include "client/ptt/navigation.h"
#include "client/ptt/session_events.h"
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

// The encoding in which the service refused an ID, if it did. After "ID," it
// refuses in UTF-8, though the session still reads Big5 until it sees how the
// service goes on.
std::optional<text_encoding> id_refused(const std::string& data) {
  for (std::string_view text : {"這裡沒有這個人啦", "請重新輸入"})
    if (auto encoding = encoding_of(data, text)) return encoding;
  return std::nullopt;
}

[[noreturn]] void refuse(const bbs_link& link, std::string_view why) {
  throw login_refused(std::string(why) + "；PTT 的畫面: " + quote_screen(link.view()));
}

}  // namespace

namespace {

// With `message_handled`, a message on the bottom row has had its key, and
// the screen beneath it is what counts; the row stays until that is redrawn.
login_screen classify(const screen& s, bool message_handled) {
  if (is_main_menu(s)) return login_screen::main_menu;
  // Before any question: a message takes the next key, which would otherwise
  // be the first key of an answer.
  if (!message_handled && shows_message(s)) return login_screen::message;
  if (shows(s, "密碼不對")) return login_screen::wrong_password;
  if (shows(s, "這裡沒有這個人啦")) return login_screen::no_such_id;
  if (asks_to_chat(s)) return login_screen::chat_request;
  if (asks(s, "重複登入的連線", "[Y/n]")) return login_screen::duplicate_login;
  if (asks(s, "錯誤嘗試的記錄", "[Y/n]")) return login_screen::failed_attempts_log;
  if (asks(s, "確定要覆蓋", "[y/N]")) return login_screen::draft_overwrite;
  if (asks(s, "請選擇暫存檔", "]:")) return login_screen::draft_slot;
  if (asks(s, "文章尚未完成", "[S]")) return login_screen::draft_recovery;
  if (asks(s, "加入我的最愛嗎", "[y/N]")) return login_screen::new_favourites;
  if (asks(s, "請輸入 y 繼續", ":")) return login_screen::register_notice;
  if (shows(s, "兩階段")) return login_screen::two_factor;
  if (shows(s, "異常發文確認")) return login_screen::client_questionnaire;
  if (shows(s, "聯絡信箱")) return login_screen::contact_email;
  if (shows(s, "帳號資料異常或已被停權")) return login_screen::account_suspended;
  if (shows(s, "遠超出上限")) return login_screen::mailbox_over_limit;
  if (asks_to_play_movie(s)) return login_screen::movie_question;
  if (plays_movie(s)) return login_screen::movie;
  if (asks_for_any_key(s)) return login_screen::any_key;
  if (is_mailbox_list(s)) return login_screen::mailbox;
  if (read_article_page(s)) return login_screen::pager;
  if (shows(s, "請輸入您的密碼")) return login_screen::asks_password;
  if (shows(s, "請輸入代號")) return login_screen::asks_id;
  // Beneath a message whose key was taken there may be a notice whose bar the
  // message covers: the same harmless key again goes past it.
  if (shows_message(s)) return login_screen::message;
  return login_screen::unknown;
}

}  // namespace

login_screen classify_login_screen(const screen& s) { return classify(s, false); }

std::string_view login_id(std::string_view typed) { return trim(typed); }

std::optional<std::string> unusable_id(std::string_view id) {
  if (id.empty()) return std::string("帳號是空的");
  if (id.back() == ',') id.remove_suffix(1);
  if (same_name(id, "new"))
    return std::string("「new」是 PTT 註冊新帳號用的代號；本工具需要已註冊的帳號，請輸入您的帳號");
  if (same_name(id, "guest"))
    return std::string("「guest」是 PTT 的參觀用帳號，不能發文；本工具需要已註冊的帳號，請輸入您的帳號");
  return std::nullopt;
}

std::vector<std::string> kept_draft_lines(const screen& s) {
  std::vector<std::string> lines;
  auto heading = s.find("以下為未完成的文章部份內容");
  if (!heading) return lines;
  // The service shows at most 15 lines of it.
  for (int row = heading->row + 1; row < screen_rows && row <= heading->row + 15; ++row) lines.push_back(s.line(row));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

bool draft_shows_text(const std::vector<std::string>& shown, const std::vector<std::string>& text) {
  if (shown.size() > text.size()) return false;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    std::string_view row = shown[i];
    const std::string_view line = text[i];
    if (line.starts_with(row)) continue;
    // A double-width character cut by the screen's edge shows as a mark of its own.
    if (row.empty()) return false;
    std::size_t last = row.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(row[last]) & 0xC0) == 0x80) --last;
    if (!line.starts_with(row.substr(0, last))) return false;
  }
  return true;
}

void log_in(bbs_link& link, std::string_view account_id, std::string_view password, milliseconds wait,
            const own_draft_fn& own_draft) {
  if (auto reason = untypable_reason(account_id)) throw bbs_error("帳號" + *reason);
  if (auto why = unusable_id(account_id)) throw bbs_error(*why);
  if (untypable_reason(password)) throw bbs_error("密碼含有無法輸入的字元");

  link.start_capture();
  const auto connected = clock_type::now();
  try {
    link.wait_for([&link](const screen&) { return encoding_of(link.captured(), "請輸入代號").has_value(); }, wait,
                  "登入畫面");
  } catch (const link_silent&) {
    const long seconds = std::lround(std::chrono::duration<double>(clock_type::now() - connected).count());
    throw service_unanswered("PTT 沒有回應: 連線後 " + std::to_string(seconds) + " 秒都沒有送來登入畫面");
  } catch (const link_lost& lost) {
    throw service_unanswered(std::string("PTT 沒有回應: 還沒有送來登入畫面，連線就結束了（") + lost.what() + "）");
  }
  link.set_encoding(*encoding_of(link.captured(), "請輸入代號"));

  // "ID," asks for UTF-8, so that any text goes through unchanged.
  std::string id(account_id);
  if (id.back() != ',') id += ',';
  link.start_capture();
  link.send_and_wait(id + "\r",
                     [&link](const screen&) {
                       return password_prompt_encoding(link.captured()) || id_refused(link.captured()).has_value();
                     },
                     wait, "密碼提示");
  auto encoding = password_prompt_encoding(link.captured());
  if (!encoding) {
    // Its words, read again in the encoding they came in, so that the quote is readable.
    if (auto refused_in = id_refused(link.captured()); refused_in && *refused_in != link.encoding())
      link.redecode_capture(*refused_in);
    refuse(link, "PTT 不接受帳號 " + std::string(account_id));
  }
  link.set_encoding(*encoding);
  link.stop_capture();  // the screens from here on are read off the screen

  // The password goes out of a buffer that wipes itself: a std::string would
  // leave copies in the blocks it outgrows.
  secret_text keys;
  if (!encode_for_service(password, *encoding, keys)) throw bbs_error("密碼含有無法輸入的字元");
  keys.append("\r\x0c");
  std::uint64_t clears = link.view().clears();
  std::string acted_on;  // the screen last answered, so that its redraw is not answered twice
  link.send(keys.view());
  keys.clear();

  // The service may take a while here (it checks the password, and waits before
  // closing a duplicate connection), so the whole way to the main menu gets a
  // generous deadline of its own.
  auto deadline = clock_type::now() + 4 * wait;
  int draft_slot = 0;
  // After some answers PTT sleeps a while before it goes on.
  milliseconds pause{0};
  std::string message_seen;  // the screen whose message was taken care of
  auto signature = [](const screen& s) {
    std::string text;
    for (int row = 0; row < screen_rows; ++row) text.append(s.line(row)).push_back('\n');
    return text;
  };
  for (;;) {
    auto kind_of = [&](const screen& s) { return classify(s, signature(s) == message_seen); };
    auto known = [&](const screen& s) {
      login_screen kind = kind_of(s);
      return s.clears() > clears && kind != login_screen::unknown && kind != login_screen::asks_password;
    };
    // The redraw of the screen just answered is not a new question; but the
    // same question may truly come again, so after a short wait it counts.
    auto fresh = [&](const screen& s) { return known(s) && signature(s) != acted_on; };
    for (;;) {
      auto left = std::chrono::duration_cast<milliseconds>(deadline - clock_type::now());
      // Screens that the service drew all along, none of them one that leads
      // on: not a refusal of the service's, which says so.
      if (left <= milliseconds(0))
        throw bbs_error("登入沒有完成；PTT 的畫面: " + quote_screen(link.view()));
      // A link that goes dead here (link_silent: not even a redraw comes) is
      // a drop like any other, and goes up as one.
      try {
        link.wait_for(fresh, std::min<milliseconds>(left, std::chrono::seconds(3)), "登入後的畫面", false, pause);
        break;
      } catch (const wait_timeout&) {
        // Redrawn, the screen is the one answered: the same question again.
        if (known(link.view())) break;
      }
    }
    pause = milliseconds(0);
    const screen& s = link.view();
    std::string answer;
    const login_screen kind = kind_of(s);
    switch (kind) {
      case login_screen::main_menu:
        return;
      case login_screen::wrong_password:
        refuse(link, "密碼不對");
      case login_screen::no_such_id:
      case login_screen::asks_id:
        refuse(link, "PTT 不接受這個帳號或密碼");
      case login_screen::two_factor:
        refuse(link, "這個帳號要求兩階段驗證碼，本工具無法登入；請在 (U)個人設定區 的 (2)設定兩階段認證 關閉後再執行");
      case login_screen::client_questionnaire:
        refuse(link, "PTT 要求先回答異常發文確認的問題；請先用一般的連線程式登入回答後再執行");
      case login_screen::contact_email:
        refuse(link, "PTT 要求先設定帳號的聯絡信箱；請先用一般的連線程式登入設定後再執行");
      case login_screen::account_suspended:
        refuse(link, "PTT 說這個帳號的資料異常或已被停權");
      case login_screen::mailbox_over_limit:
        refuse(link, "信箱的信件數遠超出上限，PTT 要求先整理信箱；請先刪除信件後再執行");
      case login_screen::mailbox:
        answer = "q";  // leave the mailbox: PTT asks to tidy it, and lets one go on
        break;
      case login_screen::new_favourites:
        answer = "n\r";  // the favourite boards stay as they were
        break;
      case login_screen::register_notice:
        answer = "y\r";  // only acknowledges the notice
        break;
      case login_screen::chat_request:
        answer = keys::ctrl_c;  // ends the question with an empty answer: the default, declined
        break;
      case login_screen::message:
        // The key the message waits for; beneath it, a question only moves
        // its cursor, and a notice goes on.
        answer = keys::ctrl_e;
        message_seen = signature(s);
        break;
      case login_screen::duplicate_login:
        answer = "n\r";  // keep the user's other connection
        // PTT then sleeps for up to 5 s (mbbsd.c, multi_user_check).
        pause = std::chrono::seconds(6);
        break;
      case login_screen::failed_attempts_log:
        answer = "n\r";  // keep the record of failed attempts: it is the user's
        break;
      case login_screen::draft_recovery:
        // The tool's own text, cut off in the editor, is thrown away ("算了");
        // anything else is kept as a draft.
        answer = own_draft && own_draft(kept_draft_lines(s)) ? "q\r" : "s\r";
        break;
      case login_screen::draft_slot:
        if (draft_slot > 9)
          refuse(link,
                 "PTT 保留了一篇未完成的文章，但暫存檔 0 到 9 都已有內容，本工具不會覆蓋。"
                 "請用一般的連線程式登入 PTT，在「編輯器自動復原」選一個不要的暫存檔覆蓋，"
                 "或按 (Q)算了 放棄這篇文章；日後要清出暫存檔，可在 (M)ail 私人信件區 的 (S)end 站內寄信"
                 "進入編輯器，按 Ctrl-X 選 (D) 刪除暫存檔");
        answer = {static_cast<char>('0' + draft_slot), '\r'};
        break;
      case login_screen::draft_overwrite:
        answer = "n\r";  // never overwrite a draft: try the next slot
        ++draft_slot;
        break;
      case login_screen::any_key:
        answer = " ";
        break;
      case login_screen::pager:
      case login_screen::movie:
        answer = "q";
        break;
      case login_screen::movie_question:
        answer = "n";
        break;
      case login_screen::asks_password:
      case login_screen::unknown:
        continue;  // not reached: `known` waits past these
    }
    // A message's row stays on the screen beneath it, which is answered next
    // as soon as it is drawn again.
    acted_on = kind == login_screen::message ? std::string() : signature(s);
    clears = s.clears();
    answer += '\x0c';
    link.send(answer);
  }
}
