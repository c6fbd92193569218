// Logging in: the ID and password prompts, then every screen the service may
// show before its main menu.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/link/bbs_link.h"

enum class login_screen {
  unknown,
  asks_id,              // "請輸入代號…": also where a refused login returns
  asks_password,
  wrong_password,       // "密碼不對…"
  no_such_id,           // "這裡沒有這個人啦！" (an ID the service cannot take)
  duplicate_login,      // "您想刪除其他重複登入的連線嗎？[Y/n]"
  failed_attempts_log,  // "您要刪除以上錯誤嘗試的記錄嗎? [Y/n]"
  draft_recovery,       // "您有一篇文章尚未完成，(S)寫入暫存檔 (Q)算了？[S]"
  draft_slot,           // "請選擇暫存檔 (0-9)[0]:"
  draft_overwrite,      // "選定暫存檔已有下列內容，確定要覆蓋掉它？ [y/N]"
  two_factor,           // "請輸入兩階段(2FA)驗證碼…"
  mailbox_over_limit,   // "您保存信件數目 N 遠超出上限 M, 請整理": PTT keeps the account in its mailbox
  mailbox,              // the mailbox list PTT opens when it holds more than the account may keep
  new_favourites,       // "找到 N 個新看板，確定要加入我的最愛嗎？[y/N]"
  client_questionnaire, // "異常發文確認": PTT's questions about the program used to post
  contact_email,        // PTT asks for the account's contact e-mail address first
  account_suspended,    // "您的帳號資料異常或已被停權": PTT closes the connection
  register_notice,      // "請輸入 y 繼續": a refused registration form, acknowledged
  chat_request,         // "你想跟 ID (nick) 聊天嗎？請選擇[N]:" from another user
  message,              // another user's message ("★ID text") on the bottom row
  any_key,
  pager,                // a notice shown in the reader ("瀏覽 第 …")
  movie_question,       // a notice that is a text animation asks whether to play it
  movie,                // one plays by itself
  main_menu,
};

// A question counts only while its answer field is empty: once answered, the
// service may still show it, with the answer, as it draws the next screen.
login_screen classify_login_screen(const screen& s);

// The ID as it is sent: without white space around it. No account ID holds
// any, and a pasted one often brings some.
std::string_view login_id(std::string_view typed);

// Why the tool cannot log in as `id` at all, or none: PTT's "new" registers an
// account and "guest" only looks around (in any case, with or without the
// "," that asks for UTF-8); the tool needs a registered account.
std::optional<std::string> unusable_id(std::string_view id);

// What the service shows of an unfinished article that it kept when a
// connection ended in the editor (the draft_recovery screen): the lines below
// "以下為未完成的文章部份內容", as far as the screen shows them (long lines cut,
// at most 15), trailing empty ones left out.
std::vector<std::string> kept_draft_lines(const screen& s);

// Whether `shown` (kept_draft_lines) is the start of `text`: each line the start
// of the text's line, as the screen cuts it, the last perhaps cut where the
// typing stopped. An empty draft is the start of any text.
bool draft_shows_text(const std::vector<std::string>& shown, const std::vector<std::string>& text);

// Whether a kept draft, as kept_draft_lines gives it, is the tool's own text:
// such a draft is thrown away at login instead of being put in a draft slot.
using own_draft_fn = std::function<bool(const std::vector<std::string>&)>;

// The first connection's service never showed its login screen: it kept
// silent, or ended the connection first. Not a drop: a session that never
// began has nothing to go back to.
class service_unanswered : public bbs_error {
 public:
  using bbs_error::bbs_error;
};

// The service itself refused the login: its own answer (a wrong password, an
// account it does not take, a demand the tool cannot meet), which another try
// would only repeat.
class login_refused : public bbs_error {
 public:
  using bbs_error::bbs_error;
};

// Logs in on a fresh connection. Answers so that the user's other connections,
// the log of failed attempts, an unfinished draft and the favourite boards are
// all kept, declines a chat request and leaves the mailbox that PTT opens when
// it holds too many letters; refuses, saying what to do, where PTT insists on
// something first (a mailbox far over its limit, 2FA, a questionnaire). Switches the
// link to UTF-8 when the service takes the "ID," request; stays with Big5 when it
// does not. Throws login_refused quoting the service when it refuses (in the
// encoding it used), service_unanswered when no login screen comes at all,
// link_lost when the link drops or dies on the way after it, and
// bbs_error when the way to the main menu is not found in time. An unfinished
// article that the service kept is put in a free draft slot, unless
// `own_draft` says it is the tool's own.
void log_in(bbs_link& link, std::string_view account_id, std::string_view password,
            std::chrono::milliseconds wait, const own_draft_fn& own_draft = {});
