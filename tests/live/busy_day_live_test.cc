// A busy day as the public service shows it: one article in 8 deleted, by
// its author or by a moderator, and most of the others carrying pushes under
// their origin line (one over 1,000, one that quotes an origin line), which
// ALLPOST shows where it opens the board's own file (PTT_PEER_ALLPOST=live).
// The pushes are written into the board's files as the server writes them;
// a push made through the server's own screens shows that they are the same
// bytes. The whole tool runs over the day through a proxy that delays every
// chunk each way, with the requests it keeps in flight on such a link, and
// is checked line for line against the scenario runner over the records the
// server's rules give: a deleted article or a pushed one reads inside the
// window like any other, so the log says nothing of a window out of step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "tests/live/live_test.h"
#include "tests/live/loopback_proxy.h"
#include "tests/live/server_ui.h"
#include "tests/live/tool_run.h"
#include "tests/scenario/run_scenario.h"

namespace {

using status = data_type::post_delete_status;

constexpr std::string_view board = "Busy";
constexpr std::string_view password = "Busy1234";
constexpr int day_articles = 48;

std::string body(int lines) {
  std::string text;
  for (int line = 1; line <= lines; ++line) text += "忙碌的一天，第 " + std::to_string(line) + " 行。\n";
  return text;
}

std::string deletion(int k) { return k % 8 != 5 ? "" : k / 8 % 2 == 0 ? "author" : "moderator"; }

// The day before yesterday, yesterday (`day_articles`, a few replies among
// them) and today.
std::vector<article> busy_day() {
  const std::string b(board);
  std::vector<article> articles = {{b, 2, "21:00:00", "bzold", "舊人", "10.9.0.1", "[閒聊] 前天", "", "前天"}};
  static constexpr int lines[] = {3, 30, 60, 8, 120, 25};
  for (int k = 0; k < day_articles; ++k) {
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:00", 8 + k / 4, k % 4 * 15);
    const std::string title = (k % 7 == 3 ? "Re: [問題] 第 " : "[閒聊] 第 ") + std::to_string(k) + " 篇";
    articles.push_back({b, 1, time, "bz" + std::to_string(k % 9), "忙人", "10.4." + std::to_string(k) + ".1", title,
                        deletion(k), body(lines[k % 6])});
  }
  articles.push_back({b, 0, "00:30:00", "bznew", "新人", "10.9.0.2", "[閒聊] 今天", "", "今天"});
  return articles;
}

// The pushes of yesterday's `k`th article: none on one in 6, 1,200 on one,
// and on one a push that quotes an origin line, above many others.
std::vector<push> pushes_of(int k) {
  static constexpr int counts[] = {5, 12, 25, 30, 31, 40, 70, 150};
  const int count = k == 17 ? 1200 : k % 6 == 0 ? 0 : counts[k % 8];
  std::vector<push> out;
  for (int i = 0; i < count; ++i) {
    push p;
    p.how = i % 10 == 3 ? push::kind::bad : i % 4 == 1 ? push::kind::arrow : push::kind::good;
    p.id = "pz" + std::to_string(i % 37);
    p.text = k == 23 && i == 1 ? "※ 發信站: 批踢踢實業坊(ptt.cc), 來自: 6.6.6.6" : "推文第 " + std::to_string(i) + " 則";
    p.time = "2" + std::to_string(i % 4) + ":" + std::to_string(10 + i % 50);
    out.push_back(std::move(p));
  }
  return out;
}

void add_the_pushes(const live_peer& peer, const std::vector<stored_article>& stored) {
  const std::vector<article> articles = busy_day();
  for (std::size_t i = 0; i < articles.size(); ++i)
    if (articles[i].days_ago == 1 && articles[i].deleted.empty())
      peer.add_pushes(board, stored[i].file, pushes_of(static_cast<int>(i) - 1));
}

// The search's results, index 1 first, as the server's rules make them.
std::vector<std::optional<post_record>> records() {
  std::vector<std::optional<post_record>> out;
  for (const article& a : busy_day()) {
    post_record r;
    r.list_date = list_date_of(a);
    r.title = a.title.starts_with("Re: ") ? "R: " + a.title.substr(4) : a.title;
    if (a.deleted.empty()) {
      r.author = a.author + " (" + a.nick + ")";
      r.ip = a.ip;
    } else {
      r.author = a.author;
      r.delete_status = a.deleted == "author" ? status::AUTHOR : status::MODERATOR;
    }
    out.push_back(r);
  }
  return out;
}

class busy_day_live : public live_test {
 protected:
  busy_day_live()
      : live_test({std::string(board), "bzmod", {"bzrun", "bzpush"}, std::string(password), "忙碌", busy_day(),
                   add_the_pushes}) {}
};

TEST_F(busy_day_live, a_day_of_deletions_and_pushes_reads_in_the_window_through_a_slow_link) {
  loopback_proxy proxy(peer().big5_port);
  proxy.delay(loopback_proxy::direction::to_client, std::chrono::milliseconds(10));
  proxy.delay(loopback_proxy::direction::to_server, std::chrono::milliseconds(10));
  ptt_session_options options = telnet_options(proxy.port());
  options.window_follows_round_trip = true;  // as the tool keeps it
  const whole_run run = run_tool({std::string(board), "0", "bzrun", std::string(password), ""},
                                 [&] { return std::make_unique<ptt_session>(options); });
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  EXPECT_EQ(run.err, "");
  scenario_outcome offline = run_offline(run, "the records of " + std::string(board), records());
  EXPECT_EQ(offline.exit_status, run.status);
  if (auto difference = stdout_difference(offline.out, run.out)) ADD_FAILURE() << *difference;
  // screen.c may clear the screen once too often for a request cut on its
  // way (see live_test.cc), which puts the window out of step once.
  std::vector<std::string> log = log_;
  const char* screen = std::getenv("PTT_PEER_SCREEN");
  if (screen && std::string_view(screen) == "legacy")
    std::erase_if(log, [](const std::string& l) { return l.rfind("一次送出多個要求時", 0) == 0; });
  EXPECT_EQ(log, offline.session.log);
}

// A push through the server's screens and the same push written into
// another article's file by the tests' own writer: the same line, byte for
// byte, and the same count in the board's index.
TEST_F(busy_day_live, a_push_written_into_a_file_is_the_one_the_server_writes) {
  // Two of yesterday's articles without pushes (one in 6 has none): its first
  // and its 7th, after the day before's one.
  const std::size_t through_screens = 1, written = 7;
  std::vector<listed_article> index = peer().index_of(board);
  ASSERT_EQ(index[through_screens].pushes, 0);
  ASSERT_EQ(index[written].pushes, 0);
  {
    server_ui pusher(peer().utf8_port, "bzpush", password);
    pusher.to_entry(board, static_cast<std::int64_t>(through_screens) + 1);
    pusher.push(1, "同樣的推文", '1');  // the first of the connection: PTT asks the kind
  }
  auto last_line = [&](const std::string& file) {
    auto text = peer().read_text(peer().board_path(board) + "/" + file);
    if (!text) return std::string();
    text->pop_back();  // the line's end
    return text->substr(text->rfind('\n') + 1);
  };
  const std::string pushed = last_line(index[through_screens].file);
  // "... MM/DD HH:MM": when the server took it.
  std::smatch when;
  ASSERT_TRUE(std::regex_search(pushed, when, std::regex("([0-9]{2})/([0-9]{2}) ([0-9]{2}:[0-9]{2})$"))) << pushed;
  push same;
  same.how = push::kind::good;
  same.id = "bzpush";
  same.text = "同樣的推文";
  same.days_ago = peer_date(0).substr(5) == when[1].str() + "-" + when[2].str() ? 0 : 1;
  same.time = when[3];
  peer().add_pushes(board, index[written].file, {same});
  EXPECT_EQ(last_line(index[written].file), pushed);
  index = peer().index_of(board);
  EXPECT_EQ(index[through_screens].pushes, 1);
  EXPECT_EQ(index[written].pushes, 1);
}

}  // namespace
