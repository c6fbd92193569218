// What real accounts and boards bring, made on the server through its own
// commands and user interface, and the whole tool run over a board that holds
// all of it at once, checked line for line against the scenario runner over
// the same records:
// - the tool's account chose the old cursor "●", colours that never split a
//   character, no moving banner, and new boards into its favourites (the
//   user menu's 個人化設定), and more boards are new than PTT adds unasked;
// - the board has a short name beside a long list of moderators, so its list
//   has no room for the name; one of its entries is pinned;
// - its day holds a reply, an announcement, an article with 1,000 pushes
//   (over 64 KB: the reader does not count its pages), one whose text moves
//   the cursor to draw a forged origin line, one with colours, a line that
//   wraps a double-width character and a title the list cuts, a text
//   animation, one whose author typed an origin line into it, deletions by the
//   author and by a moderator, a crosspost made with Ctrl-X (its ALLPOST entry
//   has no file here), and another board's article whose title holds the
//   search's text;
// - Test holds an older report of the same account with the same title,
//   pinned, so that the new one must be told from it;
// - another user has mailed the tool's account, and sends a message during
//   the scan.
// The tool runs once waiting for each screen and once with its window of
// requests in flight.
// Everything made through the user interface is made now, so the tool runs
// with a clock a day ahead: its "yesterday" is the server's today.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <regex>
#include <thread>

#include "app/quorrel.h"
#include "app/report.h"
#include "app/settings.h"
#include "client/link/tcp_transport.h"
#include "tests/live/live_test.h"
#include "tests/live/server_ui.h"
#include "tests/live/tool_run.h"
#include "tests/scenario/run_scenario.h"
#include "tests/scenario/scripted_console.h"
#include "util/board_dates.h"
#include "util/clock.h"

namespace {

using data_type::post_delete_status;

constexpr std::string_view board = "Mixed";
constexpr std::string_view password = "Mixed123";
constexpr int limit = 2;
constexpr int pushes = 1000;
constexpr std::string_view pushed_board = "Pushed";
// Long enough that the title line has no room for 《Mixed》.
constexpr std::string_view moderators = "mxmod/mxalpha/mxbeta/mxgamma/mxdelta/mxepsilon/mxzeta/mxeta";

// The accounts: the tool's, the one that crossposts, the one that talks.
constexpr std::string_view tool_account = "mxrun";
constexpr std::string_view forwarder = "mxfwd";
constexpr std::string_view talker = "mxtalk";
// The kit's own site operator: may push on ALLPOST and pin anywhere.
constexpr std::string_view sysop = "SYSOP";
constexpr std::string_view sysop_password = "Sys12345";

std::string today_at(int second) {
  char time[16];
  std::snprintf(time, sizeof time, "00:00:%02d", second);
  return time;
}

// A text that moves the cursor to the screen's last rows and writes a forged
// origin line there, below the real one.
std::string moving_body() {
  return "游標會移動的文章。\n\x1b[22;1H※ 發信站: 批踢踢實業坊(ptt.cc), 來自: 6.6.6.6\x1b[1;1H\n最後一行。";
}

// Colours, a colour change inside a character, and a line whose double-width
// characters meet the right edge at an odd column.
std::string coloured_body() {
  std::string wrapping = "x";
  for (int i = 0; i < 45; ++i) wrapping += "長";
  return "\x1b[1;31m紅色的字\x1b[m，\x1b[32m綠\x1b[33m色\x1b[m。\n" + wrapping + "\n結尾。";
}

std::string movie_body() { return "==\x1b[30;40m^L\n第一格\n==\x1b[30;40m^L\n第二格\n"; }

enum which {
  day_before_1, day_before_2, morning, reply, announcement, question, other_board, moving, coloured,
  movie, typed_origin, long_text, deleted_by_author, deleted_by_moderator, original, pushed, count
};

// Over 64 KB: the reader does not count its pages ahead.
std::string long_body() {
  std::string body;
  for (int line = 1; line <= 1500; ++line) body += "第 " + std::to_string(line) + " 行，一篇超過六十四 KB 的長文。\n";
  return body;
}

std::vector<article> mixed_articles() {
  const std::string b(board);
  std::vector<article> a(count);
  a[day_before_1] = {b, 1, "10:00:00", "mxamy", "艾咪", "10.0.0.1", "[閒聊] 前天", "", "前天的文"};
  a[day_before_2] = {b, 1, "20:00:00", "mxben", "阿班", "10.0.0.2", "[問題] 前天的問題", "", "問"};
  a[morning] = {b, 0, today_at(1), "mxamy", "艾咪", "10.0.0.1", "[閒聊] 早安", "", "早"};
  a[reply] = {b, 0, today_at(2), "mxben", "阿班", "10.0.0.2", "Re: [閒聊] 早安", "", "早啊"};
  a[announcement] = {b, 0, today_at(3), "mxmod", "板主", "10.0.0.9", "[公告] 板規", "", "守規矩"};
  a[question] = {b, 0, today_at(4), "mxcat", "貓咪", "10.0.0.3", "[問卦] 有沒有短文的八卦", "", "短文"};
  a[other_board] = {"Cook", 0, today_at(5), "mxhank", "漢克", "10.0.0.8", "[食譜] 學 (mixed) 做菜", "", "煮"};
  a[moving] = {b, 0, today_at(6), "mxdan", "阿丹", "10.0.0.4", "[閒聊] 會移動游標的文章", "", moving_body()};
  a[coloured] = {b, 0, today_at(7), "mxerin", "小艾", "10.0.0.5 (臺灣)",
                 "[閒聊] 很長的標題裡有全形字元會在列表的邊緣被切斷", "", coloured_body()};
  a[movie] = {b, 0, today_at(8), "mxfay", "小芳", "10.0.0.6", "[影片] 一段文字動畫", "", movie_body()};
  a[typed_origin] = {b, 0, today_at(9), "mxgus", "阿古", "10.0.0.10", "[心得] 內文有發信站", "",
                     "引用別人的文章:\n※ 發信站: 批踢踢實業坊(ptt.cc), 來自: 9.9.9.9\n以上。"};
  a[long_text] = {b, 0, today_at(10), "mxkay", "小凱", "10.0.0.12", "[長文] 超過六十四 KB", "", long_body()};
  a[deleted_by_author] = {b, 0, today_at(11), "mxamy", "艾咪", "10.0.0.1", "[食記] 午餐", "author", "刪"};
  a[deleted_by_moderator] = {b, 0, today_at(12), "mxben", "阿班", "10.0.0.2", "[食記] 晚餐", "moderator", "刪"};
  a[original] = {"Origin", 0, today_at(13), "mxivy", "小薇", "10.0.0.7", "[心得] 原文", "", "值得轉錄的原文"};
  // On a board of its own, whose list has room for its name: the session
  // searches there for it (ALLPOST takes no pushes, and on a server without
  // live ALLPOST its copy never shows them).
  a[pushed] = {std::string(pushed_board), 0, today_at(14), "mxcat", "貓咪", "10.0.0.3", "[問卦] 一千則推文的文章", "",
               "短文"};
  return a;
}

std::string report_title() {
  recording_clock clock(std::chrono::days(1));
  return make_title(board, get_date(clock.today(), 1));
}

std::string list_date_of_today() {
  article now;
  now.days_ago = 0;
  return list_date_of(now);
}

// The records of the search "(Mixed)", index 1 first, as the scan must hand
// them over: the other board's result is no record.
std::vector<std::optional<post_record>> mixed_records() {
  const auto articles = mixed_articles();
  std::vector<std::optional<post_record>> records;
  for (int k = 0; k < count; ++k) {
    const article& a = articles[static_cast<std::size_t>(k)];
    if (k == original || k == pushed) continue;
    if (k == other_board) {
      records.emplace_back();
      continue;
    }
    post_record r;
    r.list_date = list_date_of(a);
    r.title = a.title.starts_with("Re: ") ? "R: " + a.title.substr(4) : a.title;
    if (!a.deleted.empty()) {
      r.author = a.author;
      r.delete_status = a.deleted == "author" ? post_delete_status::AUTHOR : post_delete_status::MODERATOR;
    } else {
      r.author = a.author + " (" + a.nick + ")";
      r.ip = a.ip.substr(0, a.ip.find(' '));
    }
    records.push_back(r);
  }
  // The crosspost, made now: under its forwarder's address.
  post_record crossposted;
  crossposted.author = std::string(forwarder) + " (轉錄者)";
  crossposted.title = "Fw: [心得] 原文";
  crossposted.ip = "127.0.0.1";
  crossposted.list_date = list_date_of_today();
  records.push_back(crossposted);
  return records;
}

class screens_live : public live_test {
 protected:
  void load_boards() override {
    if (!peer().has_board(board)) make_everything();
  }

  // Through the kit's commands, then the server's own screens.
  void make_everything() {
    for (std::string_view id : {tool_account, forwarder, talker, std::string_view("mxround"), std::string_view("mxsig")})
      peer().add_user(id, password, id == forwarder ? "轉錄者" : "測試者");
    peer().add_board(board, moderators, "各種各樣的文章和很長的看板標題文字");
    peer().add_board("Cook");
    peer().add_board("Origin");
    peer().add_board(pushed_board);
    auto stored = peer().load(mixed_articles());
    article old_report{"Test", 1, "09:00:00", std::string(tool_account), "測試者", "10.0.0.11", report_title(),
                       "", "昨天的報告"};
    auto test_stored = peer().load({old_report});

    {
      server_ui run(peer().utf8_port, tool_account, password);
      run.set_option("使用舊式實心圓游標");
      run.set_option("禁止在雙位元中使用色碼");
      run.set_option("顯示動態看板", false);
      run.set_option("新看板自動進我的最愛");
    }
    // More new boards than PTT adds to the favourites without asking: the
    // tool's login meets the question, and answers no.
    for (int n = 1; n <= 13; ++n) peer().add_board("Fav" + std::to_string(100 + n).substr(1));
    {
      server_ui fwd(peer().utf8_port, forwarder, password);
      fwd.to_article("Origin", stored[original].aid);
      fwd.crosspost(board);
    }
    {
      server_ui op(peer().utf8_port, sysop, sysop_password);
      op.to_article("Test", test_stored[0].aid);
      op.pin();
      op.to_article(board, stored[morning].aid);
      op.pin();
    }
    push_a_thousand(stored[pushed]);
  }

  // The site operator pushes, from several connections at once: PTT takes at
  // most 60 a minute from one.
  void push_a_thousand(const stored_article& target) {
    const std::string file = peer().board_path(pushed_board) + "/" + target.file;
    auto pushed = [&] {
      auto text = peer().read_text(file);
      int n = 0;
      for (std::size_t at = 0; text && (at = text->find("→ ", at)) != std::string::npos; ++at) ++n;
      return n;
    };
    constexpr int per_connection = 59;
    while (pushed() < pushes) {
      const int left = pushes - pushed();
      std::vector<std::thread> connections;
      std::atomic<int> failures{0};
      for (int start = 0; start < left; start += per_connection) {
        const int n = std::min(per_connection, left - start);
        connections.emplace_back([&, n] {
          try {
            server_ui op(peer().utf8_port, sysop, sysop_password);
            op.to_article(pushed_board, target.aid);
            op.push(n, "p");
          } catch (const std::exception& e) {
            std::fprintf(stderr, "pushing from a connection failed: %s\n", e.what());
            ++failures;
          }
        });
        if (connections.size() == 4) {
          for (auto& c : connections) c.join();
          connections.clear();
        }
      }
      for (auto& c : connections) c.join();
      ASSERT_LT(failures.load(), 4) << "pushing keeps failing";
    }
    ASSERT_EQ(pushed(), pushes);
  }
};

TEST_F(screens_live, the_whole_tool_over_every_variant_gives_what_the_scenario_runner_gives) {
  server_ui other(peer().utf8_port, talker, password);
  // Mail waiting: every title line says "你有新信件" instead of the board's title.
  other.mail(tool_account, "吃飯", "一起吃飯嗎？");
  for (int window : {1, live_scan_window()}) {
    SCOPED_TRACE("window " + std::to_string(window));
    log_.clear();
    const std::size_t reports_before = peer().articles_on("Test", tool_account, report_title()).size();
    ptt_session_options options = telnet_options(peer().big5_port);
    options.scan_window = window;
    // Mid-scan, after the second article read, a message: with the window,
    // among the requests in flight. (A chat request is not made here: PTT
    // signals it before it listens for the answer's connection, so a session
    // that answers at once may be refused, and PTT then loses the request
    // without a word to either side. The scan's handling of the question is
    // tested over a scripted service.)
    std::string other_failure;
    options.progress = [&](std::int64_t done, std::int64_t) {
      if (done != 2) return;
      try {
        other.message(tool_account, "吃飯了嗎");
      } catch (const std::exception& failure) {
        other_failure = failure.what();
      }
    };

    const whole_run run =
        run_tool({std::string(board), std::to_string(limit), std::string(tool_account), std::string(password), ""},
                 [&] { return std::make_unique<ptt_session>(options); }, std::chrono::days(1));
    EXPECT_EQ(other_failure, "");

    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_EQ(run.err, "");

    scenario_outcome offline = run_offline(run, "the records of " + std::string(board), mixed_records());
    EXPECT_EQ(offline.exit_status, run.status);
    if (auto difference = stdout_difference(offline.out, run.out)) ADD_FAILURE() << *difference;

    // The log is the scenario's, and the line that says what was left out;
    // and, when the message put the window of requests out of step, the one
    // line that says so.
    const std::string left_out = "略過 1 篇其他看板的文章: 標題含有「(Mixed)」，但屬於 Cook 板";
    EXPECT_EQ(std::count(log_.begin(), log_.end(), left_out), 1) << testing::PrintToString(log_);
    auto out_of_step = [](const std::string& l) { return l.rfind("一次送出多個要求時", 0) == 0; };
    EXPECT_LE(std::count_if(log_.begin(), log_.end(), out_of_step), window == 1 ? 0 : 1)
        << testing::PrintToString(log_);
    std::vector<std::string> rest;
    std::copy_if(log_.begin(), log_.end(), std::back_inserter(rest),
                 [&](const std::string& l) { return l != left_out && !out_of_step(l); });
    EXPECT_EQ(rest, offline.session.log);

    // The new report after the old one of the same title, which is pinned,
    // and after those of earlier runs.
    auto posted = peer().articles_on("Test", tool_account, report_title());
    ASSERT_EQ(posted.size(), reports_before + 1);
    ASSERT_TRUE(offline.session.posted);
    EXPECT_EQ(body_lines(posted.back()), saved_lines(offline.session.posted->content)) << posted.back();
  }
}

// An article's origin line is found in two round trips from its opening,
// however many pages of pushes follow it.
TEST_F(screens_live, the_origin_of_an_article_with_a_thousand_pushes_takes_two_round_trips) {
  auto session = telnet_session(peer().big5_port);
  session->login("mxround", password);
  const std::string search = "一千則推文";
  ASSERT_EQ(session->get_newest_index(data_type::index_type::BBS, pushed_board,
                                      data_type::post_search_type::KEYWORD, search),
            1);
  std::optional<post_record> read;
  const std::uint64_t before = session->round_trips();
  session->crawl_board(
      data_type::index_type::BBS, [&](const std::optional<post_record>& r) { read = r; }, pushed_board, 1, 1,
      data_type::post_search_type::KEYWORD, search, true);
  const std::uint64_t spent = session->round_trips() - before;
  session->logout();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->author, "mxcat (貓咪)");
  EXPECT_EQ(read->ip, "10.0.0.3");
  // The jump to it and the way back to the list, and for the article its
  // first page and its last (sent together), and one search backwards.
  EXPECT_EQ(spent, 2u + 2u);
  std::printf("the article with %d pushes: %llu round trips for its record, %llu of them for the article\n", pushes,
              static_cast<unsigned long long>(spent), static_cast<unsigned long long>(spent - 2));
}

// A board that takes no posts from the account (ALLPOST takes none from
// anyone but the site's operators): the post fails saying what PTT said,
// before anything is typed.
TEST_F(screens_live, a_board_that_refuses_posts_is_refused_quoting_ptt) {
  auto session = telnet_session(peer().big5_port);
  session->login("mxround", password);
  try {
    session->post("ALLPOST", "Mixed 測試 超貼結果", "內容", 1, 0);
    ADD_FAILURE() << "posted on ALLPOST";
  } catch (const bbs_error& failure) {
    const std::string message = failure.what();
    EXPECT_NE(message.find("不讓這個帳號在 ALLPOST 板發文"), std::string::npos) << message;
    EXPECT_NE(message.find("無法發文"), std::string::npos) << message;  // PTT's own words
  }
  session->logout();
  EXPECT_EQ(log_, std::vector<std::string>{});
}

// An account with a signature: the post's question which one to add is
// answered "none", and the article has none.
TEST_F(screens_live, an_account_with_a_signature_posts_without_it) {
  {
    server_ui owner(peer().utf8_port, "mxsig", password);
    owner.add_signature("我的簽名檔");
  }
  const std::string title = "Mixed 簽名檔測試 超貼結果";
  const std::string content = "報告第一行\r\n報告第二行\r\n";
  auto session = telnet_session(peer().big5_port);
  session->login("mxsig", password);
  session->post("Test", title, content, 1, 0);
  session->logout();
  EXPECT_EQ(log_, std::vector<std::string>{});
  auto posted = peer().articles_on("Test", "mxsig", title);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(body_lines(posted[0]), saved_lines(content)) << posted[0];
  EXPECT_EQ(posted[0].find("我的簽名檔"), std::string::npos) << posted[0];
}

}  // namespace
