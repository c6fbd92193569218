// What the service keeps of an article cut off in the editor. PTT saves the
// editor's text when a connection ends there and, at the next login, asks
// where to keep it: among the user's ten drafts (暫存檔), or nowhere. The
// tool's own report must never end up there: Ctrl-C leaves the editor through
// its own menu, and a report cut off by a drop is thrown away at the next
// login, whether that is the same run's new connection or the next run. The
// user's own unfinished text is still kept, and ten full slots are explained.
#include <gtest/gtest.h>

#include <thread>

#include "app/report.h"
#include "client/link/tcp_transport.h"
#include "tests/live/live_test.h"
#include "tests/live/loopback_proxy.h"
#include "tests/live/tool_run.h"
#include "util/board_dates.h"
#include "util/interrupt.h"

namespace {

constexpr std::string_view board = "DraftBd";
constexpr const char* password = "Draft123";

class draft_live : public live_test {
 protected:
  void load_boards() override {
    if (!peer().has_board(board)) {
      for (const char* id : {"dfctrlc", "dfrun", "dfdrop", "dffull"}) peer().add_user(id, password, "草稿");
      peer().add_board(board);
      peer().load({{std::string(board), 1, "09:00:00", "dfamy", "艾咪", "10.7.0.1", "[閒聊] 早安", "", "早"},
                   {std::string(board), 1, "10:00:00", "dfben", "阿班", "10.7.0.2", "[閒聊] 午安", "", "午"}});
    }
  }

  // As the tool sets up its session.
  ptt_session_options tool_options(std::uint16_t port) {
    ptt_session_options options = telnet_options(port);
    for (std::string_view line : report_opening) options.own_text_opening.emplace_back(line);
    options.today = [] { return get_date(taipei_today(), 0); };
    return options;
  }

  whole_run run_tool_as(const std::string& id, const ptt_session_options& options) {
    return ::run_tool({std::string(board), "3", id, password, ""},
                      [options] { return std::make_unique<ptt_session>(options); });
  }

  std::string home(const std::string& id) const { return peer().user_path(id); }

  // The draft slots that hold something.
  std::vector<int> drafts(const std::string& id) const {
    std::vector<int> slots;
    for (int slot = 0; slot < 10; ++slot)
      if (peer().exists(home(id) + "/buf." + std::to_string(slot))) slots.push_back(slot);
    return slots;
  }

  // Polls for what the server writes on its own time, after a connection ends.
  bool eventually_exists(const std::string& path) const {
    for (int i = 0; i < 100; ++i) {
      if (peer().exists(path)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // A login and logout as the next run makes them: PTT asks about anything
  // it kept at the login.
  void next_login(const std::string& id) {
    ptt_session session(tool_options(peer().big5_port));
    session.login(id, password);
    session.logout();
  }

  std::string report_title() const { return make_title(board, get_date(taipei_today(), 1)); }
};

TEST_F(draft_live, ctrl_c_while_the_report_is_typed_leaves_no_draft) {
  interrupt_catcher catcher;
  loopback_proxy proxy(peer().utf8_port);
  // The key that the user presses while the report's text goes out.
  proxy.rewrite_to_server([](std::string_view bytes) {
    if (bytes.find("蒐集範圍") != std::string_view::npos) raise_interrupt();
    return std::string(bytes);
  });
  whole_run run = run_tool_as("dfctrlc", tool_options(proxy.port()));
  EXPECT_EQ(run.status, 130) << run.out << run.err;
  EXPECT_EQ(peer().articles_on("Test", "dfctrlc", report_title()).size(), 0u);
  // Logged out normally, from the editor.
  for (const std::string& line : log_) EXPECT_EQ(line.find("登出時"), std::string::npos) << line;
  next_login("dfctrlc");
  EXPECT_EQ(drafts("dfctrlc"), std::vector<int>{});
  EXPECT_FALSE(peer().exists(home("dfctrlc") + "/bak"));
}

// The report cut off by a link that drops while it is typed, in a run that
// gives up: the next run throws the kept text away, and posts its own.
TEST_F(draft_live, a_report_cut_off_while_typed_is_thrown_away_by_the_next_run) {
  {
    loopback_proxy proxy(peer().utf8_port);
    proxy.cut_at(loopback_proxy::direction::to_server, "蒐集範圍");
    ptt_session_options options = tool_options(proxy.port());
    options.reconnects = 0;  // the run gives up
    whole_run cut = run_tool_as("dfrun", options);
    EXPECT_NE(cut.out.find("連線中斷，無法發文"), std::string::npos) << cut.out;
  }
  ASSERT_TRUE(eventually_exists(home("dfrun") + "/bak"));  // PTT kept it

  whole_run next = run_tool_as("dfrun", tool_options(peer().big5_port));
  EXPECT_EQ(next.status, 0) << next.out << next.err;
  EXPECT_EQ(drafts("dfrun"), std::vector<int>{});
  EXPECT_FALSE(peer().exists(home("dfrun") + "/bak"));
  EXPECT_EQ(peer().articles_on("Test", "dfrun", report_title()).size(), 1u);
}

// Within one run: the new connection's login finds the text that was being
// typed, whatever it is, and throws it away before the post is made again.
TEST_F(draft_live, a_drop_while_typing_is_mended_without_a_draft) {
  const std::string title = "草稿 重新連線";
  const std::string content = "午餐筆記\r\n第二行\r\nCUT-HERE 之後\r\n最後一行\r\n";
  loopback_proxy proxy(peer().utf8_port);
  proxy.cut_at(loopback_proxy::direction::to_server, "CUT-HERE");
  ptt_session_options options = tool_options(proxy.port());
  const std::string kept = home("dfdrop") + "/bak";
  int connections = 0;
  options.connect = [&, port = proxy.port()] {
    // The new connection once the service has kept the text, so that its
    // login is asked about it.
    if (connections++ > 0) {
      EXPECT_TRUE(eventually_exists(kept));
    }
    return connect_tcp("127.0.0.1", port, std::chrono::seconds(5));
  };
  ptt_session session(options);
  session.login("dfdrop", password);
  session.post("Test", title, content, 1, 0);
  session.logout();
  EXPECT_EQ(session.reconnects(), 1);
  EXPECT_EQ(drafts("dfdrop"), std::vector<int>{});
  EXPECT_FALSE(peer().exists(kept));
  auto posted = peer().articles_on("Test", "dfdrop", title);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(body_lines(posted[0]), saved_lines(content));
}

// The user's own unfinished text goes to the next free slot, as PTT offers;
// with all ten full, the login fails saying so and how to free them, and
// overwrites nothing.
TEST_F(draft_live, the_users_own_drafts_are_kept_and_ten_full_slots_are_explained) {
  const std::string kept = home("dffull") + "/bak";
  // The login of round N keeps the draft of round N - 1: ten slots are full
  // after round 10's, and round 10 leaves an eleventh.
  for (int draft = 0; draft <= 11; ++draft) {
    SCOPED_TRACE(draft);
    // The login keeps the draft the previous cut left; the post leaves the next.
    loopback_proxy proxy(peer().utf8_port);
    ptt_session_options options = tool_options(proxy.port());
    options.reconnects = 0;
    ptt_session session(options);
    if (draft == 11) {
      try {
        session.login("dffull", password);
        ADD_FAILURE() << "logged in with ten full slots";
      } catch (const bbs_error& failure) {
        const std::string message = failure.what();
        EXPECT_NE(message.find("暫存檔 0 到 9 都已有內容"), std::string::npos) << message;
        EXPECT_NE(message.find("(M)ail 私人信件區 的 (S)end 站內寄信"), std::string::npos) << message;
        EXPECT_NE(message.find("Ctrl-X 選 (D) 刪除暫存檔"), std::string::npos) << message;
      }
      break;
    }
    session.login("dffull", password);
    EXPECT_EQ(drafts("dffull").size(), static_cast<std::size_t>(draft));
    proxy.cut_at(loopback_proxy::direction::to_server, "CUT-HERE");
    EXPECT_THROW(session.post("Test", "我的草稿", "筆記 " + std::to_string(draft) + "\r\nCUT-HERE\r\n", 1, 0),
                 bbs_error);
    ASSERT_TRUE(eventually_exists(kept));
  }
  for (int slot = 0; slot < 10; ++slot) {
    auto text = peer().read_text(home("dffull") + "/buf." + std::to_string(slot));
    ASSERT_TRUE(text) << slot;
    EXPECT_EQ(text->rfind("筆記 " + std::to_string(slot), 0), 0u) << *text;
  }
  EXPECT_TRUE(peer().exists(kept));  // still the user's to decide on
}

}  // namespace
