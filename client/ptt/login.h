// Logging in: the ID and password prompts, then every screen the service may
// show before its main menu.
#pragma once

#include <chrono>
#include <string_view>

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
  any_key,
  pager,                // a notice shown in the reader ("瀏覽 第 …")
  main_menu,
};

// A question counts only while its answer field is empty: once answered, the
// service may still show it, with the answer, as it draws the next screen.
login_screen classify_login_screen(const screen& s);

// Logs in on a fresh connection. Answers so that the user's other connections,
// the log of failed attempts and an unfinished draft are all kept. Switches the
// link to UTF-8 when the service takes the "ID," request; stays with Big5 when it
// does not. Throws bbs_error quoting the service when it refuses.
void log_in(bbs_link& link, std::string_view account_id, std::string_view password,
            std::chrono::milliseconds wait);
