// The screens PTT may show between the password and its main menu, in one
// table: how each is recognised, and the tool's answer or why it stops.
#pragma once

#include <chrono>
#include <string_view>

#include "client/link/screen.h"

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

inline constexpr std::string_view two_factor_refusal =
    "這個帳號要求兩階段驗證碼，本工具無法登入；請在 (U)個人設定區 的 (2)設定兩階段認證 關閉後再執行";

// One screen of the way to the main menu. It is recognised by `words`
// anywhere on it; or, with `prompt_end`, by the question `words` whose answer
// field (after `prompt_end`) is still empty, since PTT may draw an answered
// question again as it goes on; or by `shows`.
struct login_screen_row {
  login_screen kind = login_screen::unknown;
  std::string_view words = {};
  std::string_view prompt_end = {};
  // `message_answered`: a message on the bottom row has had its key, and the
  // screen beneath it is what counts (the row stays until that is redrawn).
  bool (*shows)(const screen& s, bool message_answered) = nullptr;
  std::string_view answer = {};   // the keys the tool answers with (drafts: see log_in)
  std::string_view refusal = {};  // or why it stops: PTT insists on what the tool cannot do
  bool asked_logged_in = false;  // PTT asks it only once the password was accepted
  std::chrono::seconds pause_after{0};  // PTT sleeps up to this long after the answer
};

// The first row that recognises `s` (the unknown one when none does).
const login_screen_row& login_screen_of(const screen& s, bool message_answered);

// The kind of login screen `s` is, no message answered yet.
login_screen classify_login_screen(const screen& s);
