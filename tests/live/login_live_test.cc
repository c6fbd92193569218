// Logging in against the server: both encodings and a server that ignores the
// "ID," request, the screens between the password and the main menu, and the
// failures (which quote the service and never the password).
#include <gtest/gtest.h>

#include <filesystem>

#include "client/link/tcp_transport.h"
#include "client/ptt/login.h"
#include "client/ptt/typed_text.h"
#include "tests/client/link/loopback_server.h"
#include "tests/live/live_test.h"
#include "tests/live/loopback_proxy.h"

namespace {

constexpr auto BBS = data_type::index_type::BBS;
constexpr auto KEYWORD = data_type::post_search_type::KEYWORD;
constexpr std::string_view board = "LoginBd";
constexpr std::string_view search = "(LoginBd)";

std::vector<article> login_board() {
  return {
      {std::string(board), 1, "09:00:00", "lgamy", "艾咪", "10.8.0.1", "[閒聊] 早安，世界", "", "第一篇"},
      {std::string(board), 1, "10:00:00", "lgben", "阿班", "10.8.0.2", "Re: [閒聊] 早安，世界", "", "回覆"},
      {std::string(board), 0, "00:00:30", "lgcat", "貓咪", "10.8.0.3", "[問題] 今天吃什麼？", "", "今天"},
  };
}

class login_live : public live_test {
 protected:
  login_live()
      : live_test({std::string(board), "", {"lguser", "lgdup", "lgbad", "lgdraft", "lgthird"}, "Login123", "登入者",
                   login_board()}) {}

  // What the session reads of the board: proof that its text came through in
  // the encoding the session believes in.
  void expect_board_read(ptt_session& session) {
    ASSERT_EQ(session.get_newest_index(BBS, "ALLPOST", KEYWORD, search), 3);
    std::vector<std::string> seen;
    session.crawl_board(
        BBS, [&](const std::optional<post_record>& r) { seen.push_back(r->author + " " + *r->title + " " + *r->ip); },
        "ALLPOST", 1, 3, KEYWORD, search, true);
    EXPECT_EQ(seen, (std::vector<std::string>{"lgamy (艾咪) [閒聊] 早安，世界 10.8.0.1",
                                              "lgben (阿班) R: [閒聊] 早安，世界 10.8.0.2",
                                              "lgcat (貓咪) [問題] 今天吃什麼？ 10.8.0.3"}));
  }

  // Polls for a file the server writes on its own time.
  bool eventually_exists(const std::string& path) {
    return eventually([&] { return peer().exists(path); });
  }
};

TEST_F(login_live, both_encodings_and_a_server_that_ignores_the_utf8_request) {
  // The Big5 port switches to UTF-8 for "ID,"; the UTF-8 port speaks it from
  // the start; an ID typed with its "," already works the same.
  for (auto [port, id] : {std::pair{peer().big5_port, "lguser"}, {peer().utf8_port, "lguser"},
                          {peer().big5_port, "lguser,"}}) {
    SCOPED_TRACE(std::to_string(port) + " " + id);
    auto session = telnet_session(port);
    session->login(id, "Login123");
    expect_board_read(*session);
    session->logout();
  }
  // A server that ignores the "," stays in Big5, and so must the session.
  loopback_proxy proxy(peer().big5_port);
  int stripped = 0;
  proxy.rewrite_to_server([&stripped](std::string_view bytes) {
    std::string out(bytes);
    if (auto comma = out.find(",\r"); comma != std::string::npos && stripped++ == 0) out.erase(comma, 1);
    return out;
  });
  auto session = telnet_session(proxy.port());
  session->login("lguser", "Login123");
  EXPECT_EQ(stripped, 1);
  expect_board_read(*session);
  session->logout();
  EXPECT_EQ(log_, std::vector<std::string>{});
}

// A refused login says what the service said, and never holds the password.
TEST_F(login_live, a_wrong_password_or_an_unknown_id_fails_quoting_the_service) {
  struct refusal {
    const char* id;
    const char* password;
    const char* said;  // what the service's screen says
  };
  // The service answers an unknown ID as it answers a wrong password.
  for (const refusal& r : {refusal{"lguser", "Wrong9876", "密碼不對"}, refusal{"nosuchid", "Secret5432", "密碼不對"}}) {
    SCOPED_TRACE(r.id);
    for (std::uint16_t port : {peer().big5_port, peer().utf8_port}) {
      auto options = telnet_options(port);
      int connections = 0;
      options.connect = [&connections, connect = options.connect] {
        ++connections;
        return connect();
      };
      ptt_session session(options);
      try {
        session.login(r.id, r.password);
        ADD_FAILURE() << "login went through";
      } catch (const bbs_error& failure) {
        std::string message = failure.what();
        EXPECT_NE(message.find("PTT 的畫面: 「"), std::string::npos) << message;
        EXPECT_NE(message.find(r.said), std::string::npos) << message;
        EXPECT_EQ(message.find(r.password), std::string::npos) << message;
      }
      // One connection, one try of the password: a refusal is no dropped link.
      EXPECT_EQ(connections, 1);
      EXPECT_EQ(log_, std::vector<std::string>{});
      // Nothing more is asked of the service: not another try of the password.
      EXPECT_EQ(session.get_newest_index(BBS, "ALLPOST", KEYWORD, search), -1);
      EXPECT_EQ(log_, std::vector<std::string>{"無法在 ALLPOST 板搜尋 (LoginBd): 尚未登入 PTT"});
      log_.clear();
    }
  }
}

// No service, or one that never answers: one failure that says so and what
// to check, after one connection and one wait. A service that never answered
// was no session to go back to.
TEST_F(login_live, an_unreachable_or_silent_service_fails_once_saying_so) {
  loopback_proxy silent(peer().big5_port);
  silent.stall(true);
  refusing_port closed;
  struct service {
    std::uint16_t port;
    std::string said;
  };
  const std::string closed_address = "127.0.0.1:" + std::to_string(closed.port());
  for (const service& s :
       {service{silent.port(), "PTT 沒有回應: 連線後 "},
        service{closed.port(), "無法連線到 PTT (" + closed_address + "): " + closed_address +
                                 " 無法連線（Connection refused）。要離線試用本工具，請執行 quorrel-offline。"}}) {
    auto options = telnet_options(s.port);
    options.wait = std::chrono::seconds(1);
    options.first_pause = std::chrono::milliseconds(10);
    int connections = 0;
    options.connect = [&connections, port = s.port] {
      ++connections;
      return connect_tcp("127.0.0.1", port, std::chrono::seconds(5));
    };
    ptt_session session(options);
    try {
      session.login("lguser", "Login123");
      ADD_FAILURE() << "login went through";
    } catch (const bbs_error& failure) {
      EXPECT_EQ(std::string(failure.what()).rfind(s.said, 0), 0u) << failure.what();
      if (s.port == silent.port()) {
        EXPECT_NE(std::string(failure.what()).find(" 秒都沒有送來登入畫面；請確認網路連線正常"), std::string::npos)
            << failure.what();
      }
      EXPECT_EQ(std::string(failure.what()).find("Login123"), std::string::npos) << failure.what();
    }
    EXPECT_EQ(connections, 1);
    EXPECT_EQ(log_, std::vector<std::string>{});  // no "連線中斷，… 重新連線"
  }
}

// White space around an ID (a paste) is not sent. (What cannot be an ID at
// all is refused before any connection: see the unit tests.)
TEST_F(login_live, white_space_around_an_id_is_dropped) {
  auto session = telnet_session(peer().big5_port);
  session->login(" lguser\u3000", "Login123");
  expect_board_read(*session);
  session->logout();
}

// The third wrong password on one connection, the first two typed by a client
// of the test's own: PTT's answer (logind's goodbye, mbbsd's refusal) ends the
// login, quoted, and nothing is typed again.
TEST_F(login_live, the_third_wrong_password_on_one_connection_is_a_refusal) {
  bbs_link link(connect_tcp("127.0.0.1", peer().big5_port, std::chrono::minutes(1)), text_encoding::big5);
  auto await_words = [&link](std::string_view words) {
    const std::string in_big5 = *encode_for_service(words, text_encoding::big5);
    link.wait_unprompted([&](const screen&) { return link.captured().find(in_big5) != std::string::npos; },
                         screen_wait, words);
  };
  link.start_capture();
  await_words("請輸入代號");
  for (int wrong = 0; wrong < 2; ++wrong) {
    // The ID and the password together: mbbsd alone sends only what changed
    // on its screen, and its password prompt stays from the first try.
    link.start_capture();
    link.send("lgthird\rWrong0000\r");
    await_words("密碼不對");
  }
  try {
    log_in(link, "lgthird", "Wrong0000", screen_wait);
    ADD_FAILURE() << "login went through";
  } catch (const login_refused& refused) {
    EXPECT_NE(std::string(refused.what()).find("PTT 的畫面: 「"), std::string::npos) << refused.what();
  }
}

// The other connection of the same account is kept, and both go on working.
TEST_F(login_live, a_second_login_keeps_the_first_connection) {
  auto first = telnet_session(peer().utf8_port);
  first->login("lgdup", "Login123");
  auto second = telnet_session(peer().big5_port);
  second->login("lgdup", "Login123");
  expect_board_read(*first);
  expect_board_read(*second);
  second->logout();
  first->logout();
  EXPECT_EQ(log_, std::vector<std::string>{});
}

// The service asks whether to delete the log of failed attempts; it is the
// user's security record, so it stays.
TEST_F(login_live, the_log_of_failed_attempts_is_kept) {
  const std::string log_file = peer().user_path("lgbad") + "/logins.bad";
  auto failed = telnet_session(peer().utf8_port);
  EXPECT_THROW(failed->login("lgbad", "NotThePassword1"), bbs_error);
  ASSERT_TRUE(eventually_exists(log_file));
  for (int login = 0; login < 2; ++login) {
    auto session = telnet_session(peer().big5_port);
    session->login("lgbad", "Login123");
    expect_board_read(*session);
    session->logout();
    EXPECT_TRUE(peer().exists(log_file));
  }
}

// An edit cut off by a dropped link leaves a draft; the next login keeps it in
// a free slot and never overwrites one that holds text.
TEST_F(login_live, an_interrupted_edit_is_kept_as_a_draft) {
  const std::string home = peer().user_path("lgdraft");
  // Without the drafts of an earlier run of this test against the same server.
  for (const auto& entry : std::filesystem::directory_iterator(peer().dir + "/home/" + home))
    if (entry.path().filename().string().starts_with("buf.")) std::filesystem::remove(entry.path());
  for (int draft = 0; draft < 2; ++draft) {
    SCOPED_TRACE(draft);
    const std::string first_line = "草稿 " + std::to_string(draft);
    {
      loopback_proxy proxy(peer().utf8_port);
      auto options = telnet_options(proxy.port());
      options.reconnects = 0;  // the cut must end the edit, not be mended
      auto session = std::make_unique<ptt_session>(options);
      session->login("lgdraft", "Login123");
      proxy.cut_at(loopback_proxy::direction::to_server, "CUT-HERE");
      EXPECT_THROW(session->post("Test", "草稿測試", first_line + "\r\n第二行\r\nCUT-HERE 之後\r\n", 1, 0), bbs_error);
    }
    ASSERT_TRUE(eventually_exists(home + "/bak"));
    auto session = telnet_session(peer().big5_port);
    session->login("lgdraft", "Login123");
    session->logout();
    auto kept = peer().read_text(home + "/buf." + std::to_string(draft));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->substr(0, first_line.size()), first_line) << *kept;
    EXPECT_FALSE(peer().exists(home + "/bak"));
  }
  EXPECT_EQ(peer().read_text(home + "/buf.0")->substr(0, 8), "草稿 0");
  EXPECT_EQ(peer().articles_on("Test", "lgdraft", "草稿測試").size(), 0u);
}

}  // namespace
