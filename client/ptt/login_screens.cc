#include "client/ptt/login_screens.h"

#include <string>

#include "client/ptt/article_screen.h"
#include "client/ptt/list_screen.h"
#include "client/ptt/navigation.h"
#include "client/ptt/session_events.h"
#include "util/trim.h"

namespace {

using std::chrono::seconds;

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

using enum login_screen;

// In the order they are told apart.
constexpr login_screen_row rows[] = {
    {.kind = main_menu, .shows = [](const screen& s, bool) { return is_main_menu(s); }, .asked_logged_in = true},
    // Before any question: a message takes the next key, which would
    // otherwise be the first key of an answer. Its key (Ctrl-E) only moves a
    // question's cursor, and a notice beneath goes on.
    {.kind = message, .shows = [](const screen& s, bool answered) { return !answered && shows_message(s); },
     .answer = keys::ctrl_e},
    {.kind = wrong_password, .words = "密碼不對", .refusal = "密碼不對"},
    {.kind = no_such_id, .words = "這裡沒有這個人啦", .refusal = "PTT 不接受這個帳號或密碼"},
    // Ctrl-C ends the question with an empty answer: its default, declined.
    {.kind = chat_request, .shows = [](const screen& s, bool) { return asks_to_chat(s); }, .answer = keys::ctrl_c},
    // The user's other connection stays; PTT then sleeps for up to 5 s
    // (mbbsd.c, multi_user_check).
    {.kind = duplicate_login, .words = "重複登入的連線", .prompt_end = "[Y/n]", .answer = "n\r",
     .asked_logged_in = true, .pause_after = seconds(6)},
    // The record of failed attempts is the user's: it stays.
    {.kind = failed_attempts_log, .words = "錯誤嘗試的記錄", .prompt_end = "[Y/n]", .answer = "n\r",
     .asked_logged_in = true},
    // Never overwrite a draft: the next slot is tried.
    {.kind = draft_overwrite, .words = "確定要覆蓋", .prompt_end = "[y/N]", .answer = "n\r", .asked_logged_in = true},
    {.kind = draft_slot, .words = "請選擇暫存檔", .prompt_end = "]:", .asked_logged_in = true},
    {.kind = draft_recovery, .words = "文章尚未完成", .prompt_end = "[S]", .asked_logged_in = true},
    // The favourite boards stay as they were.
    {.kind = new_favourites, .words = "加入我的最愛嗎", .prompt_end = "[y/N]", .answer = "n\r", .asked_logged_in = true},
    // Only acknowledges the notice.
    {.kind = register_notice, .words = "請輸入 y 繼續", .prompt_end = ":", .answer = "y\r", .asked_logged_in = true},
    {.kind = two_factor, .words = "兩階段", .refusal = two_factor_refusal},
    {.kind = client_questionnaire, .words = "異常發文確認",
     .refusal = "PTT 要求先回答異常發文確認的問題；請先用一般的連線程式登入回答後再執行"},
    {.kind = contact_email, .words = "聯絡信箱",
     .refusal = "PTT 要求先設定帳號的聯絡信箱；請先用一般的連線程式登入設定後再執行"},
    {.kind = account_suspended, .words = "帳號資料異常或已被停權", .refusal = "PTT 說這個帳號的資料異常或已被停權"},
    {.kind = mailbox_over_limit, .words = "遠超出上限",
     .refusal = "信箱的信件數遠超出上限，PTT 要求先整理信箱；請先刪除信件後再執行"},
    {.kind = movie_question, .shows = [](const screen& s, bool) { return asks_to_play_movie(s); }, .answer = "n"},
    {.kind = movie, .shows = [](const screen& s, bool) { return plays_movie(s); }, .answer = "q"},
    {.kind = any_key, .shows = [](const screen& s, bool) { return asks_for_any_key(s); }, .answer = " "},
    // PTT asks to tidy the mailbox, and lets one go on.
    {.kind = mailbox, .shows = [](const screen& s, bool) { return is_mailbox_list(s); }, .answer = "q",
     .asked_logged_in = true},
    {.kind = pager, .shows = [](const screen& s, bool) { return read_article_page(s).has_value(); }, .answer = "q"},
    {.kind = asks_password, .words = "請輸入您的密碼"},  // waited past
    {.kind = asks_id, .words = "請輸入代號", .refusal = "PTT 不接受這個帳號或密碼"},
    // Beneath a message whose key was taken there may be a notice whose bar
    // the message covers: the same harmless key again goes past it.
    {.kind = message, .shows = [](const screen& s, bool) { return shows_message(s); }, .answer = keys::ctrl_e},
};

constexpr login_screen_row unknown_row = {.kind = unknown};

bool recognises(const login_screen_row& row, const screen& s, bool message_answered) {
  if (row.shows) return row.shows(s, message_answered);
  if (!row.prompt_end.empty()) return asks(s, row.words, row.prompt_end);
  return s.find(row.words).has_value();
}

}  // namespace

const login_screen_row& login_screen_of(const screen& s, bool message_answered) {
  for (const login_screen_row& row : rows)
    if (recognises(row, s, message_answered)) return row;
  return unknown_row;
}

login_screen classify_login_screen(const screen& s) { return login_screen_of(s, false).kind; }
