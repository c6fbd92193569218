/*
 * Checks the article history that the built-in board service generates for a fixed day: that it
 * repeats, that its dates can be searched, that its records keep the board's text formats and that
 * it holds up at millions of articles. Tests build a session for a chosen day, which logs in on
 * construction, and read records by index, where 1 is the oldest article and newest() the latest.
 * Two of them go further and run the whole board report through report_of, looking for its
 * messages.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <regex>
#include <set>

#include "tests/client/builtin/builtin_session.h"

namespace {

using namespace builtin_test;
using data_type::post_delete_status;

TEST(BuiltinHistory, SameBoardAndDayGiveSameRecords) {
  session a(march_15), b(march_15), next_day(year_month_day{sys_days{march_15} + days{1}});
  const auto records = shown(a.crawl_all());
  // Two empty or tiny histories could match by accident, so the comparisons below need a history
  // of some size.
  ASSERT_GT(records.size(), 100u);
  EXPECT_EQ(records, shown(b.crawl_all()));
  EXPECT_NE(records, shown(a.crawl_all("Stock")));
  EXPECT_NE(records, shown(next_day.crawl_all()));
  // Asking for another board in between does not disturb the first.
  EXPECT_EQ(records, shown(a.crawl_all()));
}

// One history to check: the day the session takes as today, and the options that shape it. The
// name also becomes part of the test's name, so it may hold only letters, digits and underscores.
struct dating_case {
  const char* name;
  year_month_day today;
  builtin_history_options options;
};

// GoogleTest finds this by argument lookup and prints the case's name on failure instead of the
// raw bytes of the struct.
void PrintTo(const dating_case& c, std::ostream* os) { *os << c.name; }

class BuiltinDating : public testing::TestWithParam<dating_case> {};

// The tool finds yesterday by binary search over list dates, so dates must never
// go back, the newest article is today's, and yesterday's first article follows
// a dated article of the day before.
TEST_P(BuiltinDating, DatesRiseAndYesterdayIsFindable) {
  const auto& c = GetParam();
  session s(c.today, c.options);
  const auto records = s.crawl_all();
  ASSERT_FALSE(records.empty());
  if (c.options.newest_index) {
    EXPECT_EQ(static_cast<std::int64_t>(records.size()), *c.options.newest_index);
  }

  // Labels carry no year and "12/31" must come before " 1/01", so order is judged by position, not
  // by text. For three days up to March 15: " 3/13" is 0, " 3/14" is 1, " 3/15" is 2. A label
  // first repeats after 365 days, so the 365 days of a_year still have distinct ones.
  std::map<std::string, int> day_order;  // label -> 0 for the oldest day
  for (int k = c.options.days - 1; k >= 0; --k)
    day_order.emplace(label(days_before(c.today, k)), c.options.days - 1 - k);

  // Starting at -1 lets the first dated article fall on any day, but an undated article at the
  // very start fails the check below, as no day equals -1.
  int last_day = -1;
  std::int64_t yesterday_first = 0;
  bool after_undated = false;
  for (std::size_t i = 0; i < records.size(); ++i) {
    ASSERT_TRUE(records[i]) << i + 1;
    if (!records[i]->list_date) {
      after_undated = true;
      continue;
    }
    auto found = day_order.find(*records[i]->list_date);
    ASSERT_NE(found, day_order.end())
        << "index " << i + 1 << ": '" << *records[i]->list_date << "'";
    EXPECT_GE(found->second, last_day) << "index " << i + 1;
    // An undated article never hides where one day ends and the next begins.
    if (after_undated) {
      // last_day still holds the day of the dated article before the undated run, so both sides of
      // the run must share one day.
      EXPECT_EQ(found->second, last_day) << "index " << i + 1;
    }
    after_undated = false;
    // Today is days - 1 in day_order, so yesterday is days - 2. The position is kept as a board
    // index, counted from 1, with 0 for not found.
    if (found->second == c.options.days - 2 && yesterday_first == 0)
      yesterday_first = static_cast<std::int64_t>(i) + 1;
    last_day = found->second;
  }
  ASSERT_TRUE(records.back()->list_date);
  EXPECT_EQ(*records.back()->list_date, label(c.today));
  // Rules out both 0, no dated article yesterday, and 1, no article before it to look at.
  ASSERT_GT(yesterday_first, 1) << "yesterday has no articles";
  // Board index n sits at records[n - 1], so the article before yesterday's first is at n - 2: for
  // index 251, records[249].
  ASSERT_TRUE(records[static_cast<std::size_t>(yesterday_first - 2)]->list_date);
  EXPECT_EQ(*records[static_cast<std::size_t>(yesterday_first - 2)]->list_date,
            label(days_before(c.today, 2)));
}

// The tightest case is one_a_day: of its four articles, today, yesterday and the day before must
// each get a dated one.
INSTANTIATE_TEST_SUITE_P(
    Histories, BuiltinDating,
    testing::Values(dating_case{"demo", march_15, {}},
                    dating_case{"over_new_year", year_month_day{year{2025}, January, day{2}}, {}},
                    dating_case{"three_days", march_15, {.days = 3}},
                    dating_case{"month",
                                year_month_day{year{2024}, October, day{3}},
                                {.days = 30, .articles_per_day = 300}},
                    dating_case{"a_year",
                                year_month_day{year{2024}, July, day{1}},
                                {.days = 365, .articles_per_day = 20}},
                    dating_case{"exact_size", march_15, {.days = 5, .newest_index = 1000}},
                    dating_case{"one_a_day", march_15, {.days = 4, .newest_index = 4}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BuiltinHistory, ListDateLooksLikeTheBoardList) {
  session s(year_month_day{year{2024}, January, day{5}}, {.days = 3});
  EXPECT_EQ(s.service.get_post("ALLPOST", s.newest(), keyword, "(Gossiping)", false)->list_date,
            " 1/05");
  // Index 1 lies on the oldest of the three days, two before December 31.
  session december(year_month_day{year{2023}, December, day{31}}, {.days = 3});
  EXPECT_EQ(december.service.get_post("ALLPOST", 1, keyword, "(Gossiping)", false)->list_date,
            "12/29");
}

// What a moderator trying the offline tool reads: at a usual limit, yesterday's
// heavy posters and their addresses; none past a handful of titles; and
// addresses that several accounts share.
TEST(BuiltinHistory, TheDemoReportNamesItsHeavyPostersAndSharedAddresses) {
  session s(march_15);
  // Both messages say that nothing was found, so their absence means the report names at least one
  // poster and one address.
  const std::string at_3 = report_of(s, 3);
  EXPECT_EQ(at_3.find("無人違反超貼板規"), std::string::npos) << at_3;
  EXPECT_EQ(at_3.find("沒有發現特定 IP"), std::string::npos) << at_3;
  EXPECT_NE(report_of(s, 8).find("◆ 無人違反超貼板規"), std::string::npos);

  const std::string yesterday = label(days_before(march_15, 1));
  std::map<std::string, std::set<std::string>> accounts_per_ip;
  // Undated records never equal the label and drop out here. Cutting the author down to the
  // account makes the set count accounts, not nicknames.
  for (const auto& r : s.crawl_all())
    if (r->list_date == yesterday && r->ip) accounts_per_ip[*r->ip].insert(account_of(*r));
  EXPECT_TRUE(std::any_of(accounts_per_ip.begin(), accounts_per_ip.end(),
                          [](const auto& entry) { return entry.second.size() >= 2; }));
}

TEST(BuiltinHistory, RecordsUsePttFormats) {
  session s(march_15, {.days = 30});
  const std::regex live_author(R"([a-z][a-z0-9]{1,11} \(.+\))");
  const std::regex bare_author(R"([a-z][a-z0-9]{1,11})");
  const std::regex title(R"((R: )?\[(問題|心得|討論|分享|情報|閒聊)\] .+|\[公告\] .+)");
  // The three address blocks reserved for documentation, with a last part from 1 to 254.
  const std::regex doc_ip(
      R"((192\.0\.2|198\.51\.100|203\.0\.113)\.([1-9]|[1-9][0-9]|1[0-9][0-9]|2[0-4][0-9]|25[0-4]))");
  std::map<std::string, int> seen;
  const auto records = s.crawl_all();
  for (const auto& r : records) {
    // UNKNOWN counts as not deleted here: such a record must still have its full author, title and
    // address.
    const bool deleted = r->delete_status == post_delete_status::AUTHOR ||
                         r->delete_status == post_delete_status::MODERATOR;
    if (deleted) {
      EXPECT_TRUE(std::regex_match(r->author, bare_author)) << show(r);
      EXPECT_FALSE(r->title) << show(r);
      ++seen[r->delete_status == post_delete_status::AUTHOR ? "author deleted"
                                                            : "moderator deleted"];
      if (r->delete_status == post_delete_status::MODERATOR) {
        EXPECT_FALSE(r->ip) << show(r);
      }
    } else {
      EXPECT_TRUE(std::regex_match(r->author, live_author)) << show(r);
      ASSERT_TRUE(r->title) << show(r);
      EXPECT_TRUE(std::regex_match(*r->title, title)) << show(r);
      EXPECT_TRUE(r->ip) << show(r);
      if (r->title->starts_with("R: ")) ++seen["reply"];
      if (r->title->starts_with("[公告]")) ++seen["announcement"];
      if (r->delete_status == post_delete_status::UNKNOWN) ++seen["unknown"];
    }
    // Also covers articles deleted by their author, which may or may not keep an address.
    if (r->ip) {
      EXPECT_TRUE(std::regex_match(*r->ip, doc_ip)) << show(r);
    }
    if (!r->list_date) ++seen["undated"];
  }
  // Without these counts the format checks would pass on a history that lacks a kind altogether;
  // seen[kind] yields 0 for one never met.
  for (const char* kind :
       {"author deleted", "moderator deleted", "reply", "announcement", "unknown", "undated"})
    EXPECT_GT(seen[kind], 0) << kind;
}

TEST(BuiltinHistory, HugeHistoryIsComputedOnDemand) {
  // Only single indexes are read from this history, since crawl_all would collect all ten million
  // records.
  session s(march_15, {.days = 7, .newest_index = 10'000'000});
  ASSERT_EQ(s.newest(), 10'000'000);
  EXPECT_EQ(s.crawl(10'000'000, 10'000'000)[0]->list_date, label(march_15));
  EXPECT_EQ(s.crawl(1, 1)[0]->list_date, label(days_before(march_15, 6)));
}

// Authors and addresses grow with the volume instead of repeating a demo-sized
// cast, whose every member and address would post a hundred titles a day here:
// no author past a heavy poster's handful, no address past a household's.
TEST(BuiltinHistory, ABusyBoardsReportNamesNobodyPastAHandful) {
  session s(march_15, {.days = 3, .articles_per_day = 100'000, .daily_spread_percent = 0});
  EXPECT_NE(report_of(s, 8).find("◆ 無人違反超貼板規"), std::string::npos);
  // The message gives the first count over the limit: 41 for a limit of 40.
  EXPECT_NE(report_of(s, 40).find("◆ 沒有發現特定 IP 有 41 篇以上文章"), std::string::npos);
}

// With no spread, a million a day puts day one at 1 to 1,000,000 and day two at 1,000,001 to
// 2,000,000; the lookups probe both sides of each border.
TEST(BuiltinHistory, SteadyDaysHoldExactlyTheAverage) {
  session s(march_15, {.days = 3, .articles_per_day = 1'000'000, .daily_spread_percent = 0});
  auto date_at = [&](std::int64_t i) { return s.crawl(i, i)[0]->list_date; };
  EXPECT_EQ(date_at(1'000'000), label(days_before(march_15, 2)));
  EXPECT_EQ(date_at(1'000'001), label(days_before(march_15, 1)));
  EXPECT_EQ(date_at(2'000'000), label(days_before(march_15, 1)));
  EXPECT_EQ(date_at(2'000'001), label(march_15));
}

}  // namespace
