#include "client/ptt/login.h"

#include <gtest/gtest.h>

#include <thread>

#include "client/ptt/navigation.h"
#include "client/ptt/ptt_session.h"
#include "client/ptt/typed_text.h"
#include "tests/client/link/recording.h"
#include "tests/client/ptt/screen_text.h"
#include "tests/client/ptt/scripted_service.h"

namespace {

using namespace std::chrono_literals;

std::string big5(std::string_view text) { return *encode_for_service(text, text_encoding::big5); }
// The login daemon's ID prompt: an empty field of 14 cells in reverse video.
const std::string id_prompt =
    "請輸入代號，或以 guest 參觀，或以 new 註冊: \x1b[7m" + std::string(14, ' ') + std::string(14, '\b');

TEST(LoginScreen, ClassifiesEveryRecordedLoginScreen) {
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
  EXPECT_NE(quote.find("密碼不對"), std::string::npos) << quote;
}

// "new" registers and "guest" looks around: neither can post, so the tool
// refuses them before it connects, as it refuses what cannot be an ID at all
// (PTT's login daemon would drop the characters it cannot take and ask for
// the password of what is left); white space around an ID (a paste) goes.
TEST(Login, IdsThatCannotPostAreRefusedBeforeAnyConnection) {
  const char* const registered = "本工具需要已註冊的帳號";
  const char* const not_an_id = "PTT 的帳號是 2 到 12 個英文字母或數字，以英文字母開頭";
  const struct {
    const char* typed;
    const char* sent;  // none: refused, saying `said`
    const char* said;
  } cases[] = {
      {"new", nullptr, registered},      {"NEW", nullptr, registered},      {"New,", nullptr, registered},
      {" guest ", nullptr, registered},  {"Guest", nullptr, registered},    {"guest,", nullptr, registered},
      {"\u3000\t", nullptr, "帳號是空的"}, {"newbie", "newbie", nullptr},    {"guests", "guests", nullptr},
      {" modjoe ", "modjoe", nullptr},   {"modjoe\u3000", "modjoe", nullptr},
      {"mod joe", nullptr, not_an_id},   {"板主", nullptr, not_an_id},     {"m", nullptr, not_an_id},
      {"1modjoe", nullptr, not_an_id},   {"modjoe.", nullptr, not_an_id},  {"abcdefghijklm", nullptr, not_an_id},
      {"abcdefghijkl", "abcdefghijkl", nullptr}, {"Mod2,", "Mod2,", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    int connections = 0;
    ptt_session_options options;
    options.connect = [&connections]() -> std::unique_ptr<transport> {
      ++connections;
      throw bbs_error("no service here");
    };
    ptt_session session(options);
    try {
      session.login(c.typed, "Login123");
      ADD_FAILURE() << "logged in";
    } catch (const bbs_error& failure) {
      const std::string message = failure.what();
      if (c.sent) {
        EXPECT_EQ(connections, 1) << message;
        EXPECT_EQ(std::string(login_id(c.typed)), c.sent);
      } else {
        EXPECT_EQ(connections, 0) << message;
        EXPECT_NE(message.find(c.said), std::string::npos) << message;
      }
    }
  }
}

// A service that never shows its login screen: silent, it fails once saying
// what to check (a session that never began has nothing to go back to);
// closing the connection first, it is a drop like any other, tried again;
// with a notice of its own before it closes, the notice is the answer.
TEST(Login, AServiceThatNeverShowsItsLoginScreen) {
  class unanswering_service final : public transport {
   public:
    explicit unanswering_service(std::string said, bool closes) : said_(std::move(said)), closes_(closes) {}
    void write(std::string_view) override {}
    std::optional<std::string> read(std::chrono::milliseconds wait) override {
      if (!said_.empty()) return std::exchange(said_, std::string());
      if (closes_) throw bbs_error("PTT 關閉了連線");
      std::this_thread::sleep_for(std::min(wait, std::chrono::milliseconds(10)));
      return std::nullopt;
    }

   private:
    std::string said_;
    bool closes_;
  };
  const std::string banner = *encode_for_service("【批踢踢實業坊】◎(ptt.cc, 127.0.0.1) \r\n", text_encoding::big5);
  const struct {
    const char* what;
    std::string said;
    bool closes;
    int connections;
    std::string failure;
  } cases[] = {
      {"silent", "", false, 1,
       "PTT 沒有回應: 連線後 0 秒都沒有送來登入畫面；請確認網路連線正常，或 PTT (ptt.example:23) 是否正在維護，稍後再試"},
      {"closes", banner, true, 4,
       "連線中斷，重新連線 3 次仍無法登入。最後的錯誤: 還沒有送來登入畫面，連線就結束了（PTT 關閉了連線）"},
      {"overloaded", banner + *encode_for_service("系統過載, 請稍後再來\r\n", text_encoding::big5), true, 1,
       "PTT 目前不讓人登入；PTT 的畫面: 「【批踢踢實業坊】◎(ptt.cc, 127.0.0.1)」…「系統過載, 請稍後再來」"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int connections = 0;
    std::vector<std::string> log;
    ptt_session_options options;
    options.connect = [&connections, &c] {
      ++connections;
      return std::make_unique<unanswering_service>(c.said, c.closes);
    };
    options.service_name = "ptt.example:23";
    options.write_log = [&log](std::string_view line) { log.emplace_back(line); };
    options.wait = 50ms;
    options.first_pause = 1ms;
    ptt_session session(options);
    try {
      session.login("modjoe", "Login123");
      ADD_FAILURE() << "logged in";
    } catch (const bbs_error& failure) {
      EXPECT_EQ(std::string(failure.what()), c.failure);
    }
    EXPECT_EQ(connections, c.connections);
    EXPECT_EQ(log.size(), static_cast<std::size_t>(c.connections - 1));  // "連線中斷，… 重新連線 (第 N 次)…"
  }
}

// The service that gets "ID," switches to UTF-8 and draws its refusal so; one
// that ignores the "," refuses in Big5. Either way the quote is its words.
TEST(Login, ARefusedIdIsQuotedInTheEncodingTheServiceUsed) {
  class refusing_service final : public transport {
   public:
    explicit refusing_service(bool switches) : switches_(switches) {
      pending_ = *encode_for_service("\x1b[H\x1b[2J\x1b[21;1H請輸入代號，或以 guest 參觀，或以 new 註冊: ",
                                     text_encoding::big5);
    }
    void write(std::string_view keys) override {
      if (keys.find('\r') == std::string_view::npos) return;
      const std::string redraw =
          "\x1b[H\x1b[2J\x1b[19;1H歡迎蒞臨◎PttBBS◎\x1b[21;1H請輸入代號，或以 guest 參觀，或以 new 註冊: "
          "\x1b[22;1H這裡沒有這個人啦！";
      pending_ += *encode_for_service(redraw, switches_ ? text_encoding::utf8 : text_encoding::big5);
    }
    std::optional<std::string> read(std::chrono::milliseconds) override {
      if (pending_.empty()) return std::nullopt;
      return std::exchange(pending_, std::string());
    }

   private:
    bool switches_;
    std::string pending_;
  };
  for (bool switches : {true, false}) {
    SCOPED_TRACE(switches ? "UTF-8 after ID," : "Big5 throughout");
    bbs_link link(std::make_unique<refusing_service>(switches), text_encoding::big5);
    try {
      log_in(link, "modjoe", "Login123", 1s);
      ADD_FAILURE() << "logged in";
    } catch (const bbs_error& failure) {
      EXPECT_EQ(std::string(failure.what()),
                "PTT 不接受帳號 modjoe；PTT 的畫面: 「」…「這裡沒有這個人啦！」");
    }
    EXPECT_EQ(link.view().line(18), "歡迎蒞臨◎PttBBS◎");
  }
}

// The answers to a password as PTT's login daemon draws them (from recordings
// of it), and mbbsd's own where it has none in front: the ID typed with its
// "," gets the password prompt in UTF-8; a refusal comes at once, after a
// bell and in Big5 again, over the login screen; an acceptance hands the
// connection over to mbbsd. The password goes once, with nothing behind it
// (the daemon drops what follows its Enter), and a refusal is PTT's words.
TEST(Login, ReadsPttsAnswerToThePasswordOnEitherFront) {
  class login_front final : public transport {
   public:
    explicit login_front(std::string answer) : answer_(std::move(answer)) {
      pending_ = big5("\x1b[H\x1b[2J\r\n\x1b[1;37mWelcome to ...\x1b[21;1H\x1b[K\x1b[m" + id_prompt);
    }
    void write(std::string_view keys) override {
      writes.emplace_back(keys);
      if (writes.size() == 1) pending_ += "tester,\x1b[m\x1b[22;1H\x1b[K\x1b[m請輸入您的密碼: ";
      if (writes.size() == 2) pending_ += answer_;
    }
    std::optional<std::string> read(std::chrono::milliseconds) override {
      if (pending_.empty()) return std::nullopt;
      return std::exchange(pending_, std::string());
    }
    std::vector<std::string> writes;

   private:
    std::string answer_, pending_;
  };
  const std::string check = "\x1b[m\x1b[22;1H\x1b[K\x1b[m正在檢查帳號與密碼...";
  const std::string at_row_21 = "\x1b[22;1H\x1b[K\x1b[m";
  const std::string again = "\x1b[21;1H\x1b[K\x1b[m" + id_prompt;
  const std::string menu = "\x1b[H\x1b[2J【主功能表】                     批踢踢實業坊\x1b[24;1H[12/14 星期一 12:00] 線上 2 人";
  const struct {
    const char* what;
    std::string answer;
    const char* failure;  // none: logged in
  } cases[] = {
      {"logind: accepted", check + "密碼正確！ 開始登入系統...\r\n\x1b[H\x1b[2J\x1b[m\x1b[23;1H登入中，請稍候..." + menu,
       nullptr},
      {"mbbsd: accepted", "\x1b[23;1H\x1b[K正在檢查密碼...\x1b[23;1H密碼正確！ 開始登入系統..." + menu, nullptr},
      {"logind: wrong password",
       check + "\a" + big5(at_row_21 + "密碼不對喔！請檢查帳號及密碼大小寫有無輸入錯誤。" + again),
       "密碼不對；PTT 的畫面: 「」…「密碼不對喔！請檢查帳號及密碼大小寫有無輸入錯誤。」"},
      {"mbbsd: wrong password", "\x1b[23;1H\x1b[K正在檢查密碼...\x1b[23;1H密碼不對喔！請檢查帳號及密碼大小寫有無輸入錯誤。",
       "密碼不對；PTT 的畫面: 「」…「密碼不對喔！請檢查帳號及密碼大小寫有無輸入錯誤。」"},
      {"logind: an ID it cannot take", check + "\a" + big5(at_row_21 + "請重新輸入。" + again),
       "PTT 不接受這個帳號；PTT 的畫面: 「」…「請重新輸入。」"},
      {"logind: its goodbye after the third wrong password",
       check + "\a" + big5("\x1b[H\x1b[2J再見再見再見\r\n   請仔細回憶您的密碼，\r\n"),
       "PTT 沒有接受密碼；PTT 的畫面: 「再見再見再見」…「   請仔細回憶您的密碼，」"},
      // mbbsd alone draws only what changed: its refusal is drawn over by the goodbye.
      {"mbbsd: its goodbye after the third wrong password",
       "\r\n正在檢查密碼...\x1b[K\r\x1b[H再見再見再見\r\n   請仔細回憶您的密碼，\x1b[24;1H請按任意鍵繼續",
       "PTT 沒有接受密碼就結束了連線；PTT 的畫面: 「再見再見再見」…「請按任意鍵繼續」"},
      {"logind: a two-factor code", check + at_row_21 + "請輸入兩階段(2FA)驗證碼(6位限時數字 或8位救援碼):",
       "這個帳號要求兩階段驗證碼，本工具無法登入；請在 (U)個人設定區 的 (2)設定兩階段認證 關閉後再執行；"
       "PTT 的畫面: 「」…「請輸入兩階段(2FA)驗證碼(6位限時數字 或8位救援碼):」"},
      {"logind: overloaded", check + "\r\n 系統過載, 請稍後再來... ",
       "PTT 目前不讓人登入；PTT 的畫面: 「」…「 系統過載, 請稍後再來...」"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto front = std::make_unique<login_front>(c.answer);
    login_front* seen = front.get();
    bbs_link link(std::move(front), text_encoding::big5);
    try {
      log_in(link, "tester", "pw", 1s);
      EXPECT_EQ(c.failure, nullptr) << "logged in";
    } catch (const login_refused& refused) {
      ASSERT_NE(c.failure, nullptr) << refused.what();
      EXPECT_EQ(std::string(refused.what()), c.failure);
    }
    EXPECT_EQ(seen->writes, (std::vector<std::string>{"tester,\r", "pw\r"}));
  }
}

// What the draft recovery screen shows of a kept article, and when that is
// the text the tool was typing: each line as far as the screen shows it.
TEST(Login, AKeptDraftIsTheToolsOwnOnlyWhereItShowsTheTextBeingTyped) {
  const screen recovery = screen_of({
      "【 編輯器自動復原 】",
      "您有一篇文章尚未完成，(S)寫入暫存檔 (Q)算了？[S]",
      "",
      "== 以下為未完成的文章部份內容 ==",
      "此內容由抓超貼程式產生並張貼",
      "由 Vintrel 透過 Loomtel 開發",
      "",
      "Loomtel 版本: 1.0",
      "    12/14 amy □ [食記] 一個長到超過畫面寬度的標題，長長長長長長長長長長長長長長長",
      "    12/14 amy □ [食",
  });
  const std::vector<std::string> shown = kept_draft_lines(recovery);
  ASSERT_EQ(shown.size(), 6u);
  EXPECT_EQ(shown[0], "此內容由抓超貼程式產生並張貼");
  EXPECT_EQ(shown[5], "    12/14 amy □ [食");
  EXPECT_EQ(classify_login_screen(recovery), login_screen::draft_recovery);

  const std::vector<std::string> typed = {
      "此內容由抓超貼程式產生並張貼", "由 Vintrel 透過 Loomtel 開發", "", "Loomtel 版本: 1.0",
      "    12/14 amy □ [食記] 一個長到超過畫面寬度的標題，長長長長長長長長長長長長長長長長長長長長長長長",
      "    12/14 amy □ [食記] 早餐", "    12/14 amy □ [食記] 午餐"};
  const struct {
    const char* what;
    std::vector<std::string> shown;
    bool ours;
  } cases[] = {
      {"cut where the typing stopped", shown, true},
      {"nothing typed yet", {}, true},
      {"the whole text", typed, true},
      // A wide character cut by the screen's edge shows as a mark of its own.
      {"cut inside a wide character", {typed[0], typed[1], "", "Loomtel 版本: 1.0", "    12/14 amy □ [食記] 一個長\uFFFD"}, true},
      {"another text", {"午餐吃什麼？", "拉麵"}, false},
      {"ours with a line of the user's", {typed[0], typed[1], "我的筆記"}, false},
      {"longer than what was typed", {typed[0], typed[1], typed[2], typed[3], typed[4], typed[5], typed[6], "多一行"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(draft_shows_text(c.shown, typed), c.ours) << c.what;
}

// The screens that accounts other than the kit's default one meet on the way
// in, drawn as the server draws them.
TEST(LoginScreen, ClassifiesWhatOtherAccountsMeet) {
  auto at = [](std::vector<std::pair<int, std::string>> rows) {
    std::vector<std::string> lines(24);
    for (auto& [row, text] : rows) lines[static_cast<std::size_t>(row)] = text;
    return screen_of(lines);
  };
  const std::string any_key = "                        請按任意鍵繼續";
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
  auto rows = [](std::vector<std::pair<int, std::string>> at) {
    std::vector<std::string> lines(24);
    for (auto& [row, text] : at) lines[static_cast<std::size_t>(row)] = text;
    return lines;
  };
  const auto question = rows({{21, "注意: 您有其它連線已登入此帳號。"}, {22, "您想刪除其他重複登入的連線嗎？[Y/n] "},
                              {23, "★friend 你好"}});
  std::vector<std::string> menu = rows({{0, "【主功能表】                     批踢踢實業坊"},
                                        {23, "[12/14 星期一 12:00] 線上 2 人, 我是 rpt"}});
  auto service = std::make_unique<scripted_service>(
      std::deque<scripted_step>{{"rpt,\r", rows({{20, "請輸入代號，或以 guest 參觀，或以 new 註冊: rpt"},
                                                  {21, "請輸入您的密碼:"}})},
                                {"pw\r", question},
                                {"^E^L", question},  // taken by the message; the question stays
                                {"n\r^L", menu}},
      rows({{20, "請輸入代號，或以 guest 參觀，或以 new 註冊:"}}));
  scripted_service* script = service.get();
  bbs_link link(std::move(service), text_encoding::utf8);
  log_in(link, "rpt", "pw", std::chrono::milliseconds(500));
  EXPECT_EQ(script->steps_left(), 0u);
}

}  // namespace
