// Every operation of the live session against the server: the newest index,
// get_post, the scan, posting and logout, over both of the server's ports.
#include <gtest/gtest.h>

#include "app/settings.h"
#include "tests/live/live_test.h"
#include "tests/live/loopback_proxy.h"
#include "util/board_dates.h"
#include "util/interrupt.h"

namespace {

using data_type::post_delete_status;
using data_type::post_search_type;

constexpr auto BBS = data_type::index_type::BBS;
constexpr auto KEYWORD = post_search_type::KEYWORD;

std::string tag(std::string_view board) {
  std::string text = "(";
  return text.append(board).append(")");
}

// 25 articles over four days, three authors; more than one list page. All in
// the first minutes of their day: an article stamped after a search's cached
// results would come twice in a later search, as on the real service, and
// only one dated in the future can be.
std::vector<article> ops_board(const std::string& board) {
  std::vector<article> articles;
  const char* authors[] = {"opsamy", "opsben", "opscat"};
  const char* nicks[] = {"艾咪", "小班", "貓"};
  for (int i = 0; i < 25; ++i) {
    article a;
    a.board = board;
    a.days_ago = 3 - i / 7;
    char time[16];
    std::snprintf(time, sizeof time, "00:%02d:00", i);
    a.time = time;
    a.author = authors[i % 3];
    a.nick = nicks[i % 3];
    a.ip = "10.9.0." + std::to_string(i % 4 + 1);
    a.title = "[閒聊] 第 " + std::to_string(i + 1) + " 篇";
    a.body = "內文 " + std::to_string(i + 1);
    articles.push_back(a);
  }
  return articles;
}

constexpr std::string_view board = "SessOps";

class session_live : public live_test {
 protected:
  session_live()
      : live_test({std::string(board), "", {"opsuser"}, "Ops12345", "測試員", ops_board(std::string(board))}) {}

  const std::vector<article> articles = ops_board(std::string(board));
};

TEST_F(session_live, newest_index_and_list_records_on_both_ports) {
  for (std::uint16_t port : {peer().big5_port, peer().utf8_port}) {
    SCOPED_TRACE(port);
    auto session = telnet_session(port);
    session->login("opsuser", "Ops12345");
    EXPECT_EQ(session->get_newest_index(BBS, "ALLPOST", KEYWORD, tag(board)), 25);
    for (std::int64_t index : {1, 13, 20, 21, 25, 2, 24}) {
      auto record = session->get_post("ALLPOST", index, KEYWORD, tag(board), true);
      ASSERT_TRUE(record) << index;
      const article& a = articles[static_cast<std::size_t>(index - 1)];
      EXPECT_EQ(record->author, a.author);
      EXPECT_EQ(record->title, a.title);
      EXPECT_EQ(record->list_date, list_date_of(a));
      EXPECT_EQ(record->delete_status, post_delete_status::NOT_DELETED);
      EXPECT_FALSE(record->ip);
    }
    EXPECT_FALSE(session->get_post("ALLPOST", 26, KEYWORD, tag(board), true));
    EXPECT_FALSE(session->get_post("ALLPOST", 0, KEYWORD, tag(board), true));
    session->logout();
  }
  EXPECT_EQ(log_, std::vector<std::string>{});
}

TEST_F(session_live, no_results_give_0_and_a_board_that_cannot_be_searched_gives_minus_1) {
  auto session = telnet_session(peer().utf8_port);
  session->login("opsuser", "Ops12345");
  EXPECT_EQ(session->get_newest_index(BBS, "ALLPOST", KEYWORD, "(NoSuchTag)"), 0);
  EXPECT_FALSE(session->get_post("ALLPOST", 1, KEYWORD, "(NoSuchTag)", true));
  std::vector<bool> handed;
  session->crawl_board(
      BBS, [&](const std::optional<post_record>& r) { handed.push_back(r.has_value()); }, "ALLPOST", 1, 2, KEYWORD,
      "(NoSuchTag)", true);
  EXPECT_EQ(handed, (std::vector<bool>{false, false}));

  EXPECT_EQ(session->get_newest_index(BBS, "NoSuchBoard", KEYWORD, tag(board)), -1);
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_NE(log_[0].find("NoSuchBoard"), std::string::npos) << log_[0];
  // The session goes on from wherever that left it.
  EXPECT_EQ(session->get_newest_index(BBS, "ALLPOST", KEYWORD, tag(board)), 25);
  session->logout();
}

// The full record of every index, across list pages; indices past the end
// get no record; an empty range calls the handler for none. The same with the
// tool's window of requests in flight and with one request at a time.
TEST_F(session_live, crawl_reads_every_article_of_the_range) {
  for (int window : {live_scan_window(), 1}) {
    SCOPED_TRACE("window " + std::to_string(window));
    log_.clear();
    ptt_session_options options = telnet_options(peer().big5_port);
    options.scan_window = window;
    auto session = std::make_unique<ptt_session>(options);
    session->login("opsuser", "Ops12345");
    std::vector<std::optional<post_record>> records;
    auto keep = [&](const std::optional<post_record>& r) { records.push_back(r); };
    session->crawl_board(BBS, keep, "ALLPOST", 3, 27, KEYWORD, tag(board), true);
    ASSERT_EQ(records.size(), 25u);
    for (std::size_t i = 0; i < 23; ++i) {
      const article& a = articles[i + 2];
      SCOPED_TRACE(a.title);
      ASSERT_TRUE(records[i]);
      EXPECT_EQ(records[i]->author, a.author + " (" + a.nick + ")");
      EXPECT_EQ(records[i]->title, a.title);
      EXPECT_EQ(records[i]->ip, a.ip);
      EXPECT_EQ(records[i]->list_date, list_date_of(a));
      EXPECT_EQ(records[i]->delete_status, post_delete_status::NOT_DELETED);
    }
    EXPECT_FALSE(records[23]);
    EXPECT_FALSE(records[24]);

    records.clear();
    session->crawl_board(BBS, keep, "ALLPOST", 8, 7, KEYWORD, tag(board), true);
    EXPECT_TRUE(records.empty());
    // get_post after a scan: the session finds its way back to the results.
    auto first = session->get_post("ALLPOST", 1, KEYWORD, tag(board), true);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->title, articles[0].title);
    session->logout();
    EXPECT_EQ(log_, std::vector<std::string>{});
  }
}

TEST_F(session_live, post_puts_the_text_under_the_header_line_for_line) {
  const std::string title = "Ops 發文測試 12/14";
  const std::string content =
      "第一行\r\n  縮排的第二行\r\n\r\n尾端有空白   \r\nASCII, punctuation: ~!@#$%^&*()_+{}|:\"<>?[]\\;',./\r\n"
      "最後一行\r\n";
  // A test may run again against the same server, which keeps what it posted before.
  const std::size_t earlier = peer().articles_on("Test", "opsuser", title).size();
  auto session = telnet_session(peer().big5_port);
  session->login("opsuser", "Ops12345");
  session->post("Test", title, content, 1, 0);
  session->logout();
  EXPECT_EQ(log_, std::vector<std::string>{});
  auto posted = peer().articles_on("Test", "opsuser", title);
  ASSERT_EQ(posted.size(), earlier + 1);
  EXPECT_EQ(body_lines(posted.back()), saved_lines(content)) << posted.back();
}

// A second post of a title the board already has from today is posted too (a
// second run the same day), and the log says so; the first is not.
TEST_F(session_live, a_title_already_posted_today_is_posted_again_saying_so) {
  const std::string title = "Ops 今天第二次 12/14";
  auto options = telnet_options(peer().utf8_port);
  options.today = [] { return get_date(taipei_today(), 0); };
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    log_.clear();
    ptt_session session(options);
    session.login("opsuser", "Ops12345");
    session.post("Test", title, "報告\r\n", 1, 0);
    session.logout();
    std::vector<std::string> expected;
    if (run == 2) {
      const std::size_t first = log_.empty() ? 0 : log_[0].find("(第 ");
      ASSERT_NE(first, std::string::npos) << (log_.empty() ? "" : log_[0]);
      EXPECT_EQ(log_[0].substr(0, first), "Test 板今天已有標題「" + title + "」的文章 ");
      EXPECT_NE(log_[0].find(" 篇 opsuser)，這次仍照常發文"), std::string::npos) << log_[0];
      EXPECT_EQ(log_.size(), 1u);
    } else {
      EXPECT_EQ(log_, expected);
    }
  }
  EXPECT_EQ(peer().articles_on("Test", "opsuser", title).size(), 2u);
}

// Nothing is saved when the editor cannot take the text whole.
TEST_F(session_live, a_post_that_cannot_go_whole_fails_before_anything_is_saved) {
  std::string too_many_lines;
  for (int i = 0; i < 2001; ++i) too_many_lines += "行\r\n";
  struct refused {
    const char* name;
    std::string title, content;
    int post_type;
  };
  const std::vector<refused> cases = {
      {"a category", "Ops 拒絕 1", "內文", 0},
      {"too many lines", "Ops 拒絕 2", too_many_lines, 1},
      {"a line too long", "Ops 拒絕 3", std::string(600, 'x'), 1},
      {"a character beyond Big5", "Ops 拒絕 4", "表情 \xF0\x9F\x98\x80", 1},
      {"a title too long", "Ops 拒絕 5 " + std::string(40, 'x'), "內文", 1},
  };
  auto session = telnet_session(peer().utf8_port);
  session->login("opsuser", "Ops12345");
  for (const refused& r : cases) {
    SCOPED_TRACE(r.name);
    EXPECT_THROW(session->post("Test", r.title, r.content, r.post_type, 0), bbs_error);
    EXPECT_EQ(peer().articles_on("Test", "opsuser", r.title).size(), 0u);
  }
  session->logout();
  EXPECT_EQ(log_, std::vector<std::string>{});
}

// A wait that runs out says what it waited for and where the session stood.
TEST_F(session_live, a_time_out_names_what_was_awaited_and_quotes_the_screen) {
  // The session's usual wait: a shorter one could run out before a busy
  // server's answer, and fail elsewhere than at the stall.
  loopback_proxy proxy(peer().utf8_port);
  auto options = telnet_options(proxy.port());
  options.reconnects = 0;  // the silence itself is what is looked at
  ptt_session session(options);
  session.login("opsuser", "Ops12345");
  ASSERT_EQ(session.get_newest_index(BBS, "ALLPOST", KEYWORD, tag(board)), 25);
  proxy.stall(true);
  try {
    session.crawl_board(
        BBS, [](const std::optional<post_record>&) {}, "ALLPOST", 1, 3, KEYWORD, tag(board), true);
    ADD_FAILURE() << "the scan went through a stalled link";
  } catch (const bbs_error& failure) {
    std::string message = failure.what();
    EXPECT_NE(message.find("第 1 篇的列表"), std::string::npos) << message;  // the jump to the first entry
    EXPECT_NE(message.find("系列《ALLPOST》"), std::string::npos) << message;  // the screen's top line
  }
  proxy.stall(false);
  session.logout();
}

// Logout leaves from any screen: the server itself closes the connection
// (a logout that had to give up says so in the log).
TEST_F(session_live, logout_from_every_screen) {
  struct from {
    const char* name;
    std::function<void(ptt_session&)> go;
  };
  const std::vector<from> screens = {
      {"the main menu", [](ptt_session&) {}},
      {"search results", [](ptt_session& s) { s.get_post("ALLPOST", 5, KEYWORD, tag(board), true); }},
      {"a scan ended by Ctrl-C",
       [](ptt_session& s) {
         EXPECT_THROW(s.crawl_board(
                          BBS, [](const std::optional<post_record>&) {}, "ALLPOST", 1, 25, KEYWORD, tag(board), true),
                      interrupted);
       }},
      {"a post to a board that is not there",
       [](ptt_session& s) { EXPECT_THROW(s.post("NoSuchBoard", "標題", "內文", 1, 0), bbs_error); }},
  };
  for (const from& screen : screens) {
    SCOPED_TRACE(screen.name);
    log_.clear();
    loopback_proxy proxy(peer().utf8_port);
    auto options = telnet_options(proxy.port());
    int read = 0;
    // Ctrl-C after the third article.
    options.progress = [&read](std::int64_t done, std::int64_t) {
      if (done > 0 && ++read == 3) raise_interrupt();
    };
    ptt_session session(options);
    session.login("opsuser", "Ops12345");
    screen.go(session);
    session.logout();
    EXPECT_EQ(log_, std::vector<std::string>{});
    // The proxy sees the server's close on a thread of its own, a moment later.
    EXPECT_TRUE(eventually([&] { return proxy.open_connections() == 0; }));
    EXPECT_FALSE(interrupt_pending());
  }
}

// Logout is bounded even when the server stops answering or the link is gone,
// and says that it did not end as it should.
TEST_F(session_live, logout_ends_when_the_server_is_silent_or_gone) {
  for (bool silent : {true, false}) {
    SCOPED_TRACE(silent ? "silent" : "gone");
    log_.clear();
    loopback_proxy proxy(peer().utf8_port);
    ptt_session session(telnet_options(proxy.port()));
    session.login("opsuser", "Ops12345");
    if (silent) proxy.stall(true);
    else proxy.cut_now();
    EXPECT_NO_THROW(session.logout());
    // Either way the log says that logout did not end with PTT's goodbye.
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_TRUE(log_[0].starts_with("登出時 PTT 沒有照常回應")) << log_[0];
    proxy.stall(false);
  }
}

}  // namespace
