#include "client/ptt/login.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <tuple>
#include <utility>
#include <string>

#include "client/errors.h"
#include "client/ptt/list_screen.h"
#include "client/ptt/navigation.h"
#include "client/ptt/typed_text.h"
#include "util/trim.h"

namespace {

using clock_type = std::chrono::steady_clock;
using std::chrono::milliseconds;

bool shows(const screen& s, std::string_view text) { return s.find(text).has_value(); }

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

constexpr std::string_view service_closed = "PTT 目前不讓人登入";

// What PTT draws when it lets nobody in for now (too busy, too many users, in
// maintenance), before its login screen or after the password.
constexpr std::string_view service_notices[] = {"過載", "人數過多", "維護中"};

// PTT's answer to a password, before any screen of the session: the words
// that say it and what the tool then says. Refusals are looked for first.
struct password_answer {
  std::string_view words;
  bool accepted;
  std::string_view refusal;
  // The encoding of the screen that follows, where the words do not say it.
  std::optional<text_encoding> then_in = std::nullopt;
};
constexpr password_answer password_answers[] = {
    {"密碼不對", false, "密碼不對"},
    {"請重新輸入", false, "PTT 不接受這個帳號"},
    {"兩階段", false, two_factor_refusal},
    {"過載", false, service_closed},
    {"人數過多", false, service_closed},
    {"維護中", false, service_closed},
    // The login daemon rings the bell before each refusal, in its first
    // encoding again (Big5), whatever the words (its goodbye is the site's).
    {"\a", false, "PTT 沒有接受密碼", text_encoding::big5},
    {"密碼正確", true, {}},
};

// The encoding in which `data` holds one of the service's notices.
std::optional<text_encoding> service_notice_in(const std::string& data) {
  for (std::string_view notice : service_notices)
    if (auto encoding = encoding_of(data, notice)) return encoding;
  return std::nullopt;
}

// Refuses quoting the screen, drawn again from what was captured in the
// encoding of the service's words: it may change encoding before them
// without the link knowing (the login daemon goes back to Big5 to refuse).
[[noreturn]] void refuse_in(bbs_link& link, std::string_view why, text_encoding words_in) {
  if (words_in != link.encoding()) link.redecode_capture(words_in);
  refuse(link, why);
}

// Waits for the login screen of a new connection (or takes the one on
// screen). A link that closes before it came is a drop like any other, unless
// PTT drew a notice first.
void await_login_screen(bbs_link& link, milliseconds wait) {
  if (shows(link.view(), "請輸入代號")) return;
  link.start_capture();
  const auto connected = clock_type::now();
  try {
    link.wait_unprompted([&link](const screen&) { return encoding_of(link.captured(), "請輸入代號").has_value(); },
                         wait, "登入畫面");
  } catch (const link_silent&) {
    if (auto notice = service_notice_in(link.captured())) refuse_in(link, service_closed, *notice);
    const long seconds = std::lround(std::chrono::duration<double>(clock_type::now() - connected).count());
    throw service_unanswered("PTT 沒有回應: 連線後 " + std::to_string(seconds) + " 秒都沒有送來登入畫面");
  } catch (const link_lost& lost) {
    if (auto notice = service_notice_in(link.captured())) refuse_in(link, service_closed, *notice);
    throw link_lost(std::string("還沒有送來登入畫面，連線就結束了（") + lost.what() + "）");
  }
  link.set_encoding(*encoding_of(link.captured(), "請輸入代號"));
}

// Types the ID, asking for UTF-8 with "ID,", and returns the encoding in
// which PTT asks for the password.
text_encoding type_id(bbs_link& link, std::string_view account_id, milliseconds wait) {
  std::string id(account_id);
  if (id.back() != ',') id += ',';  // so that any text goes through unchanged
  link.start_capture();
  link.send(id + "\r");
  link.wait_unprompted(
      [&link](const screen&) {
        return password_prompt_encoding(link.captured()) || id_refused(link.captured()) ||
               service_notice_in(link.captured());
      },
      wait, "密碼提示", true);
  if (auto encoding = password_prompt_encoding(link.captured())) return *encoding;
  if (auto notice = service_notice_in(link.captured())) refuse_in(link, service_closed, *notice);
  refuse_in(link, "PTT 不接受帳號 " + std::string(account_id),
            id_refused(link.captured()).value_or(link.encoding()));
}

// PTT's verdict on the password, from the bytes since it was typed and the
// screen: none yet, or the first of password_answers found, or acceptance
// shown by a question of the session. Refusals are drawn over the login
// screen: words that come after the acceptance or a clear are the session's.
std::optional<std::pair<password_answer, text_encoding>> judge_password(const std::string& data, const screen& s) {
  const password_answer& accepted = password_answers[std::size(password_answers) - 1];
  std::size_t accepted_at = data.size();
  text_encoding accepted_in = text_encoding::big5;
  for (text_encoding encoding : {text_encoding::utf8, text_encoding::big5}) {
    const std::size_t at = data.find(*encode_for_service(accepted.words, encoding));
    if (at < accepted_at) std::tie(accepted_at, accepted_in) = std::pair(at, encoding);
  }
  const std::string before(data, 0, std::min(accepted_at, data.find("\x1b[2J")));
  for (const password_answer& answer : password_answers) {
    if (answer.accepted) continue;
    if (auto encoding = encoding_of(before, answer.words)) return std::pair(answer, answer.then_in.value_or(*encoding));
  }
  if (accepted_at < data.size()) return std::pair(accepted, accepted_in);
  // Only a logged-in user is asked these (a notice asking for any key may
  // also be a goodbye).
  if (login_screen_of(s, true).asked_logged_in) return std::pair(accepted, accepted_in);
  return std::nullopt;
}

// Types the password and waits for PTT's verdict on it. The password goes
// alone: the login daemon of the public service drops whatever follows its
// Enter, and answers a Ctrl-L at its prompts with the bell only.
void type_password(bbs_link& link, std::string_view password, text_encoding encoding, milliseconds wait) {
  // Out of a buffer that wipes itself: a std::string would leave copies in
  // the blocks it outgrows.
  secret_text keys;
  if (!encode_for_service(password, encoding, keys)) throw bbs_error("密碼含有無法輸入的字元");
  keys.append("\r");
  link.start_capture();
  link.send(keys.view());
  keys.clear();
  std::optional<std::pair<password_answer, text_encoding>> answer;
  try {
    link.wait_unprompted(
        [&](const screen& s) {
          answer = judge_password(link.captured(), s);
          return answer.has_value();
        },
        wait, "密碼檢查的結果", true);
  } catch (const link_lost&) {
    // A screen of its own drawn from the top after the check, and no
    // acceptance: PTT sent the user away (its goodbye after too many wrong
    // passwords). A new connection would only type the password again.
    if (link.captured().find("\x1b[H") != std::string::npos) refuse(link, "PTT 沒有接受密碼就結束了連線");
    throw;
  }
  if (!answer->first.accepted) refuse_in(link, answer->first.refusal, answer->second);
  link.stop_capture();  // the screens from here on are read off the screen
}

}  // namespace

std::string_view login_id(std::string_view typed) { return trim(typed); }

std::optional<std::string> unusable_id(std::string_view id) {
  if (id.empty()) return std::string("帳號是空的");
  if (id.back() == ',') id.remove_suffix(1);
  if (same_name(id, "new"))
    return std::string("「new」是 PTT 註冊新帳號用的代號；本工具需要已註冊的帳號，請輸入您的帳號");
  if (same_name(id, "guest"))
    return std::string("「guest」是 PTT 的參觀用帳號，不能發文；本工具需要已註冊的帳號，請輸入您的帳號");
  // PTT's own rule for account IDs. Its login daemon drops, one by one, the
  // characters an ID cannot hold ("a b" becomes "ab", another account), and
  // asks for the password all the same: such an ID never goes out.
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (id.size() < 2 || id.size() > 12 || !letter(id.front()) ||
      !std::all_of(id.begin(), id.end(), [&](char c) { return letter(c) || digit(c); }))
    return "「" + std::string(id) + "」不是 PTT 的帳號：PTT 的帳號是 2 到 12 個英文字母或數字，以英文字母開頭";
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

  await_login_screen(link, wait);
  const text_encoding encoding = type_id(link, account_id, wait);
  link.set_encoding(encoding);
  std::uint64_t clears = link.view().clears();
  type_password(link, password, encoding, wait);
  std::string acted_on;  // the screen last answered, so that its redraw is not answered twice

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
    auto row_of = [&](const screen& s) -> const login_screen_row& {
      return login_screen_of(s, signature(s) == message_seen);
    };
    auto known = [&](const screen& s) {
      login_screen kind = row_of(s).kind;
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
    const screen& s = link.view();
    const login_screen_row& row = row_of(s);
    if (row.kind == login_screen::main_menu) return;
    if (!row.refusal.empty()) refuse(link, row.refusal);
    pause = row.pause_after;
    std::string answer(row.answer);
    switch (row.kind) {
      case login_screen::message:
        message_seen = signature(s);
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
        ++draft_slot;
        break;
      default:
        break;
    }
    // A message's row stays on the screen beneath it, which is answered next
    // as soon as it is drawn again.
    acted_on = row.kind == login_screen::message ? std::string() : signature(s);
    clears = s.clears();
    answer += '\x0c';
    link.send(answer);
  }
}
