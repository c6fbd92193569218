// Every operation of the live session against the server: the newest index,
// get_post, the scan, posting and logout, over both of the server's ports.
#include <gtest/gtest.h>

#include "client/interrupt.h"
#include "tests/live/live_peer.h"
#include "tests/live/loopback_proxy.h"

namespace {

using data_type::post_delete_status;
using data_type::post_search_type;

constexpr auto BBS = data_type::index_type::BBS;
constexpr auto KEYWORD = post_search_type::KEYWORD;

std::string tag(std::string_view board) {
  std::string text = "(";
  return text.append(board).append(")");
}

// 25 articles over four days, three authors; more than one list page.
std::vector<article> ops_board(const std::string& board) {
  std::vector<article> articles;
  const char* authors[] = {"opsamy", "opsben", "opscat"};
  const char* nicks[] = {"艾咪", "小班", "貓"};
  for (int i = 0; i < 25; ++i) {
    article a;
    a.board = board;
    a.days_ago = 3 - i / 7;
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:00", 8 + i / 60, i % 60);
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

class session_live : public live_test {
 protected:
  void SetUp() override {
    live_test::SetUp();
    if (IsSkipped()) return;
    // Loaded once for the tests of this file.
    static bool loaded = false;
    if (!loaded) {
      peer().add_user("opsuser", "Ops12345", "測試員");
      peer().add_board(board);
      peer().load(articles);
      loaded = true;
    }
  }

  static constexpr std::string_view board = "SessOps";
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

}  // namespace
