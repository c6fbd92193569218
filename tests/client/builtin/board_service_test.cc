/*
 * Checks the offline board service's calls more than the content of its histories: option limits,
 * login, refused searches, crawling, interrupts and stored posts. Tests that need a logged-out
 * service build one by hand; the others take a session from the shared helpers and query it at
 * once. Results are compared across calls, with a crawl checked against single lookups and a
 * report against the service's own request count.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "tests/client/builtin/builtin_session.h"
#include "util/interrupt.h"

namespace {

using namespace builtin_test;
using data_type::post_delete_status;

TEST(BuiltinBoardService, RejectsOptionsThatMakeNoHistory) {
  fixed_clock clock(march_15);
  // Bad options are refused by the constructor itself. The last row fails on the pair, 4 articles
  // being too few to give 5 days one each.
  for (builtin_history_options bad :
       {builtin_history_options{.days = 0}, builtin_history_options{.articles_per_day = 0},
        builtin_history_options{.daily_spread_percent = 91},
        builtin_history_options{.days = 5, .newest_index = 4}})
    EXPECT_THROW(builtin_board_service(clock, nullptr, bad), std::invalid_argument);
}

TEST(BuiltinBoardService, LoginRefusesEmptyCredentials) {
  fixed_clock clock(march_15);
  builtin_board_service service(clock, nullptr);
  // The row with both fields empty expects the account message, so the account has to be checked
  // before the password.
  struct {
    const char* id;
    const char* password;
    const char* message;
  } const cases[] = {{"", "secret", "帳號不可為空白"},
                     {"moderator", "", "密碼不可為空白"},
                     {"", "", "帳號不可為空白"}};
  for (const auto& c : cases) {
    try {
      service.login(c.id, c.password);
      ADD_FAILURE() << "accepted '" << c.id << "' / '" << c.password << "'";
    } catch (const bbs_error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    // Asked after each refusal, on the same service that later logs in: a failed attempt must
    // leave no login behind.
    EXPECT_FALSE(service.logged_in());
  }
  service.login("anyone", "anything");
  EXPECT_TRUE(service.logged_in());
}

TEST(BuiltinBoardService, SessionCallsNeedALogin) {
  fixed_clock clock(march_15);
  builtin_board_service service(clock, nullptr);
  // The calls are kept as functions because they run twice, before login and after logout, against
  // the same service.
  const std::vector<std::function<void()>> calls = {
      [&] { service.get_newest_index(bbs, "ALLPOST", keyword, "(Gossiping)"); },
      [&] { service.get_post("ALLPOST", 1, keyword, "(Gossiping)", false); },
      [&] {
        service.crawl_board(
            bbs, [](const auto&) {}, "ALLPOST", 1, 2, keyword, "(Gossiping)", false);
      },
      [&] { service.post("Test", "report", "body", 0, 0); },
  };
  auto expect_refused = [&](const char* when) {
    for (std::size_t i = 0; i < calls.size(); ++i) {
      try {
        calls[i]();
        ADD_FAILURE() << "call " << i << " " << when;
      } catch (const bbs_error& e) {
        EXPECT_NE(std::string(e.what()).find("尚未登入"), std::string::npos) << e.what();
      }
    }
  };
  expect_refused("before login");
  service.login("moderator", "secret");
  EXPECT_GT(service.get_newest_index(bbs, "ALLPOST", keyword, "(Gossiping)"), 0);
  service.logout();
  expect_refused("after logout");
  EXPECT_TRUE(service.posts().empty());
  // Refused queries must not count: the two refused ones and the served one would otherwise make
  // 3.
  EXPECT_EQ(service.requests().newest_index_queries, 1);
}

TEST(BuiltinBoardService, OnlyServesAllpostKeywordSearchInParentheses) {
  session s(march_15);
  EXPECT_GT(s.newest(""), 0) << "an empty board name still makes a search";
  // The rows vary board, letter case and parentheses; ")" and the empty string cover conditions
  // shorter than a pair of parentheses.
  struct {
    const char* board;
    const char* condition;
  } const unknown[] = {{"Test", "(Gossiping)"},   {"allpost", "(Gossiping)"},
                       {"ALLPOST", "Gossiping"},  {"ALLPOST", "(Gossiping"},
                       {"ALLPOST", "Gossiping)"}, {"ALLPOST", ""},
                       {"ALLPOST", ")"}};
  for (const auto& c : unknown) {
    SCOPED_TRACE(std::string(c.board) + " " + c.condition);
    EXPECT_EQ(s.service.get_newest_index(bbs, c.board, keyword, c.condition), -1);
    EXPECT_FALSE(s.service.get_post(c.board, 1, keyword, c.condition, false));
    // Tells a refusal up front from one that comes after records were already handed out.
    bool called = false;
    EXPECT_THROW(
        s.service.crawl_board(
            bbs, [&](const auto&) { called = true; }, c.board, 1, 3, keyword, c.condition, false),
        bbs_error);
    EXPECT_FALSE(called);
  }
}

TEST(BuiltinBoardService, GetPostOutsideTheResultsHasNoRecord) {
  session s(march_15);
  const std::int64_t n = s.newest();
  for (std::int64_t i : {std::int64_t{-1}, std::int64_t{0}, n + 1})
    EXPECT_FALSE(s.service.get_post("ALLPOST", i, keyword, "(Gossiping)", false)) << i;
  EXPECT_TRUE(s.service.get_post("ALLPOST", n, keyword, "(Gossiping)", false));
}

TEST(BuiltinBoardService, CrawlVisitsEachIndexInOrder) {
  session s(march_15, {.days = 30});
  const std::int64_t n = s.newest();
  const auto seen = s.crawl(n - 200, n + 2);
  ASSERT_EQ(seen.size(), 203u);
  std::int64_t deleted = 0;
  for (std::int64_t i = n - 200; i <= n + 2; ++i) {
    // Slot 0 is index n - 200, so slot 200 is the newest article and slots 201 and 202 lie past
    // it.
    const auto& r = seen[static_cast<std::size_t>(i - (n - 200))];
    EXPECT_EQ(show(r), show(s.service.get_post("ALLPOST", i, keyword, "(Gossiping)", false))) << i;
    if (r && (r->delete_status == post_delete_status::AUTHOR ||
              r->delete_status == post_delete_status::MODERATOR))
      ++deleted;
  }
  EXPECT_FALSE(seen[201]);
  EXPECT_FALSE(seen[202]);
  const auto result = s.service.crawl_board(
      bbs, [](const auto&) {}, "ALLPOST", n - 200, n + 2, keyword, "(Gossiping)", false);
  // If the range held no deletion, the next comparison would be 0 with 0 and prove nothing.
  EXPECT_GT(deleted, 0);
  EXPECT_EQ(result.deleted_count, deleted);
  EXPECT_EQ(result.failed_indices, (std::vector<std::int64_t>{n + 1, n + 2}));
  EXPECT_TRUE(s.crawl(5, 4).empty());
}

TEST(BuiltinBoardService, CrawlEndsWithWhatTheHandlerThrows) {
  session s(march_15);
  struct stop_here {};
  int calls = 0;
  // stop_here has no base class and must reach the caller as itself, ending the crawl at the third
  // of ten indices.
  EXPECT_THROW(s.service.crawl_board(
                   bbs,
                   [&](const auto&) {
                     if (++calls == 3) throw stop_here{};
                   },
                   "ALLPOST", 1, 10, keyword, "(Gossiping)", false),
               stop_here);
  EXPECT_EQ(calls, 3);
}

TEST(BuiltinBoardService, InterruptEndsTheCrawl) {
  session s(march_15);
  int calls = 0;
  // The second handler call returns normally with the interrupt pending; the crawl then throws
  // before a third call.
  EXPECT_THROW(s.service.crawl_board(
                   bbs,
                   [&](const auto&) {
                     if (++calls == 2) raise_interrupt();
                   },
                   "ALLPOST", 1, 10, keyword, "(Gossiping)", false),
               interrupted);
  EXPECT_EQ(calls, 2);
  // An interrupt already pending stops the scan before the first record.
  raise_interrupt();
  EXPECT_THROW(s.crawl(1, 10), interrupted);
  EXPECT_EQ(s.crawl(1, 3).size(), 3u) << "the interrupt was consumed";
}

// The benchmarks report what the service counts: a board run has it hand over
// each record of the range its report names, once.
TEST(BuiltinBoardService, CountsTheRecordsARunScanned) {
  session s(march_15);
  // The report has to be made first, since making it raises the count read on the next line. The
  // text around the number keeps 12 from matching inside 112.
  const std::string report = report_of(s, 3);
  const std::string scanned = "共 " + std::to_string(s.service.requests().crawled_records) + " 篇文章";
  EXPECT_NE(report.find(scanned), std::string::npos) << scanned << " in\n" << report;
}

TEST(BuiltinBoardService, KeepsPostsAndLogsWhereTheyWent) {
  session s(march_15);
  s.service.log("掃描中");
  s.service.post("Test", "[報告] 超貼", "第一行\n第二行", 1, 0);
  s.service.post("Test", "[報告] 再一次", "", 1, 0);
  ASSERT_EQ(s.service.posts().size(), 2u);
  EXPECT_EQ(s.service.posts()[0].board, "Test");
  EXPECT_EQ(s.service.posts()[0].title, "[報告] 超貼");
  EXPECT_EQ(s.service.posts()[0].content, "第一行\n第二行");
  // One callback receives both log() text and the notes from post(), in call order; the number
  // counts the stored posts from 1.
  EXPECT_EQ(s.lines, (std::vector<std::string>{"掃描中", "文章已存入離線看板 Test (第 1 篇)",
                                               "文章已存入離線看板 Test (第 2 篇)"}));
  EXPECT_NE(s.service.V().find("離線"), std::string::npos);
}

}  // namespace
