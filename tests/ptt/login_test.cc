/*
 * Checks the way from the ID prompt to the main menu. Most tests hand one screen, recorded or
 * drawn, to classify_login_screen and compare the kind it gives. The last runs log_in itself over
 * a bbs_link whose service follows a script, where the order of the keys matters as much as the
 * screens.
 */
#include "client/ptt/login.h"

#include <gtest/gtest.h>

#include "client/ptt/navigation.h"
#include "tests/link/recording.h"
#include "tests/ptt/screen_text.h"
#include "tests/ptt/scripted_service.h"

namespace {

TEST(LoginScreen, ClassifiesEveryRecordedLoginScreen) {
  // The snapshot's name does not settle the kind: "after password" is any_key in one recording and
  // duplicate_login in another. An unknown ID must look the same as a wrong password.
  struct example {
    const char* recording;
    const char* snapshot;
    login_screen kind;
  } examples[] = {
      {"a_login", "initial screen", login_screen::asks_id},
      {"a_login", "after userid", login_screen::asks_password},
      {"a_login", "after password", login_screen::any_key},
      {"a_login", "login step", login_screen::main_menu},
      {"a_login_utf8_comma_on_big5_port", "login step", login_screen::main_menu},
      {"a_login_utf8_port8824", "after password", login_screen::any_key},
      {"a_login_dup", "after password", login_screen::duplicate_login},
      {"a_login_dup_answer_n", "after password", login_screen::duplicate_login},
      {"a_login_wrongpw", "after wrong password", login_screen::wrong_password},
      {"a_login_wrongpw", "after any key", login_screen::failed_attempts_log},
      {"a_login_unknown", "after password for unknown user", login_screen::wrong_password},
  };
  for (const auto& e : examples) {
    SCOPED_TRACE(std::string(e.recording) + ", " + e.snapshot);
    EXPECT_EQ(classify_login_screen(screen_after(e.recording, e.snapshot)), e.kind);
  }
}

TEST(LoginScreen, FindsTheDraftRecoveryQuestion) {
  // The recording stops while the editor asks which draft slot to keep it in.
  EXPECT_EQ(classify_login_screen(screen_after("a_login_editor_autorecovery_prompt", "")), login_screen::draft_slot);
}

TEST(LoginScreen, QuotesWhatTheServiceSaid) {
  std::string quote = quote_screen(screen_after("a_login_wrongpw", "after wrong password"));
  // The service's own words must survive in the quote, since they give the reason for the failure.
  EXPECT_NE(quote.find("密碼不對"), std::string::npos) << quote;
}

// The screens that accounts other than the kit's default one meet on the way
// in, drawn as the server draws them.
TEST(LoginScreen, ClassifiesWhatOtherAccountsMeet) {
  // Rows count from 0, so 23 is the bottom one. The rest stay empty, so the kind must follow from
  // the rows given.
  auto at = [](std::vector<std::pair<int, std::string>> rows) {
    std::vector<std::string> lines(24);
    for (auto& [row, text] : rows) lines[static_cast<std::size_t>(row)] = text;
    return screen_of(lines);
  };
  const std::string any_key = "                        請按任意鍵繼續";
  // Several rows check which text wins. The suspended account also ends in the any-key row, yet
  // its notice must decide, while the unregistered one is plain any_key. The two mailbox notices
  // differ by 遠 (230 against 12000 messages, limit 200) and get different kinds. A message on the
  // bottom row goes before the question above it.
  struct example {
    const char* name;
    screen s;
    login_screen kind;
  } examples[] = {
      {"2FA", at({{21, "請輸入兩階段(2FA)驗證碼(6位限時數字 或 8位救援碼):"}, {22, "此帳號需要兩階段驗證。"}}),
       login_screen::two_factor},
      {"mailbox over its limit", at({{23, "您保存信件數目 230 超出上限 200, 請整理  [按任意鍵繼續]"}}), login_screen::any_key},
      {"the mailbox PTT opens",
       at({{0, "【郵件選單】"}, {2, "   編號   日 期 作  者          信  件  標  題"},
           {23, " 鴻雁往返  (R/y)回信 (x)站內轉寄 (d/D)刪信 (^P)寄發新信       (←/q)離開"}}),
       login_screen::mailbox},
      {"mailbox far over its limit", at({{23, "您保存信件數目 12000 遠超出上限 200, 請整理  [按任意鍵繼續]"}}),
       login_screen::mailbox_over_limit},
      {"new favourite boards", at({{23, "找到 60 個新看板，確定要加入我的最愛嗎？[y/N]"}}), login_screen::new_favourites},
      {"the questionnaire", at({{0, "【安全系統】 異常發文確認"}, {20, "發文程式: "}}), login_screen::client_questionnaire},
      {"a refused registration", at({{22, "請輸入 y 繼續: "}}), login_screen::register_notice},
      {"not registered yet", at({{1, " 未完成註冊認證   您的帳號尚未完成認證"}, {23, any_key}}), login_screen::any_key},
      {"a suspended account", at({{1, "抱歉，您的帳號資料異常或已被停權。"}, {23, any_key}}),
       login_screen::account_suspended},
      {"a chat request", at({{0, "你想跟 friend (朋友) 聊天嗎？請選擇[N]: "}}), login_screen::chat_request},
      {"a message over a question",
       at({{22, "您想刪除其他重複登入的連線嗎？[Y/n] "}, {23, "★friend 你好"}}), login_screen::message},
      {"an animation in a notice", at({{23, " ★ 這份文件是可播放的文字動畫，要開始播放嗎？ [Y/n]"}}),
       login_screen::movie_question},
      {"an animation playing", at({{23, " >>> 動畫播放中... 可按 q, Ctrl-C 或其它任意鍵停止"}}), login_screen::movie},
  };
  for (const example& e : examples) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(classify_login_screen(e.s), e.kind);
  }
}

// A message over a question takes the next key: a harmless one goes first,
// and only then the answer, which would otherwise lose its first key (here
// "n", leaving Enter: yes, close the other connection).
TEST(Login, AnswersAQuestionOnlyOnceAMessageOverItHasItsKey) {
  // Returns the lines and not a screen, because the script's steps are built from lines.
  auto rows = [](std::vector<std::pair<int, std::string>> at) {
    std::vector<std::string> lines(24);
    for (auto& [row, text] : at) lines[static_cast<std::size_t>(row)] = text;
    return lines;
  };
  // The question and the message are on screen together, which is the case under test.
  const auto question = rows({{21, "注意: 您有其它連線已登入此帳號。"}, {22, "您想刪除其他重複登入的連線嗎？[Y/n] "},
                              {23, "★friend 你好"}});
  std::vector<std::string> menu = rows({{0, "【主功能表】                     批踢踢實業坊"},
                                        {23, "[12/14 星期一 12:00] 線上 2 人, 我是 rpt"}});
  // Each step pairs the keys awaited with the screen that answers them; the last argument is the
  // screen shown first. The screen after ^E is the same as the one before it, message included, so
  // log_in cannot wait for the message to vanish. It has to go by having sent the harmless key,
  // and only then send "n".
  auto service = std::make_unique<scripted_service>(
      std::deque<scripted_step>{{"rpt,\r", rows({{20, "請輸入代號，或以 guest 參觀，或以 new 註冊: rpt"},
                                                  {21, "請輸入您的密碼:"}})},
                                {"pw\r^L", question},
                                {"^E^L", question},  // taken by the message; the question stays
                                {"n\r^L", menu}},
      rows({{20, "請輸入代號，或以 guest 參觀，或以 new 註冊:"}}));
  // Taken before the move, because service is null afterwards. The pointer stays good while link
  // holds the service.
  scripted_service* script = service.get();
  bbs_link link(std::move(service), text_encoding::utf8);
  log_in(link, "rpt", "pw", std::chrono::milliseconds(500));
  // No steps left means that the harmless key, the answer and the rest were all sent, which
  // log_in's return alone would not show.
  EXPECT_EQ(script->steps_left(), 0u);
}

}  // namespace
