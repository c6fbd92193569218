/*
 * Checks the offline board service by what a caller sees: the histories it generates from a
 * clock's date and a few options, and the answers of its login, query, crawl and post calls. The
 * session helper ties a fixed clock, a list of log lines and a logged-in service together, and its
 * crawls collect records into vectors in index order. The history tests scan those records for
 * dates, authors, addresses and formats. The service tests look at refusals, exceptions,
 * interrupts and request counts, some on a service built by hand because they need it logged out.
 */
#include "client/builtin_board_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/interrupt.h"

namespace {

using namespace std::chrono;
using data_type::post_delete_status;

constexpr auto bbs = data_type::index_type::BBS;
constexpr auto keyword = data_type::post_search_type::KEYWORD;

// Holds the day still, so a history that depends on today comes out the same whenever the tests
// run.
class fixed_clock final : public local_clock {
 public:
  explicit fixed_clock(year_month_day day) : day_(day) {}
  year_month_day today() const override { return day_; }
  double seconds() const override { return 1000.0; }

 private:
  year_month_day day_;
};

constexpr year_month_day march_15{year{2024}, March, day{15}};

// Builds the expected list date: the month is padded with a space and the day with a zero, so 5
// March gives " 3/05" and 14 December gives "12/14".
std::string label(year_month_day date) {
  unsigned m = static_cast<unsigned>(date.month());
  unsigned d = static_cast<unsigned>(date.day());
  return (m < 10 ? " " : "") + std::to_string(m) + "/" + (d < 10 ? "0" : "") + std::to_string(d);
}

// Goes through sys_days because year_month_day has no arithmetic in days; this also carries over
// month and year ends, so two days before 2 January 2025 is 31 December 2024.
year_month_day days_before(year_month_day date, int n) {
  return year_month_day{sys_days{date} - days{n}};
}

// One record as text, so that records compare and print in one step.
std::string show(const std::optional<post_record>& r) {
  if (!r) return "<none>";
  return r->author + "|" + r->title.value_or("-") + "|" +
         std::to_string(static_cast<int>(r->delete_status)) + "|" + r->ip.value_or("-") + "|" +
         r->list_date.value_or("-");
}

// A logged-in service with its clock and log. The log callback captures this, so it is tied to the
// session object it was built in.
struct session {
  explicit session(year_month_day day, builtin_history_options options = {})
      : clock(day), service(clock, [this](std::string_view line) { lines.emplace_back(line); }, options) {
    service.login("moderator", "secret");
  }

  std::int64_t newest(std::string_view board = "Gossiping") {
    return service.get_newest_index(bbs, "ALLPOST", keyword, "(" + std::string(board) + ")");
  }

  // Gathers what the handler receives, empty optionals included, so slot k holds index start + k.
  // The crawl's own result is dropped; a test that needs it calls the service directly.
  std::vector<std::optional<post_record>> crawl(std::int64_t start, std::int64_t end,
                                                std::string_view board = "Gossiping") {
    std::vector<std::optional<post_record>> seen;
    service.crawl_board(bbs, [&](const std::optional<post_record>& r) { seen.push_back(r); },
                        "ALLPOST", start, end, keyword, "(" + std::string(board) + ")", false);
    return seen;
  }

  std::vector<std::optional<post_record>> crawl_all(std::string_view board = "Gossiping") {
    return crawl(1, newest(board), board);
  }

  // Members are built in this order: lines exists before the service whose callback appends to it,
  // and outlives it on destruction. Keep service last.
  fixed_clock clock;
  std::vector<std::string> lines;
  builtin_board_service service;
};

std::vector<std::string> shown(const std::vector<std::optional<post_record>>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(show(r));
  return out;
}

// Cuts the nickname off: "amy (Amy)" gives "amy". Without a space find returns npos and substr
// keeps the whole name, as for the bare authors of deleted posts.
std::string account_of(const post_record& r) { return r.author.substr(0, r.author.find(' ')); }

TEST(BuiltinHistory, SameBoardAndDayGiveSameRecords) {
  session a(march_15), b(march_15), next_day(year_month_day{sys_days{march_15} + days{1}});
  const auto records = shown(a.crawl_all());
  // Without this, two empty histories would compare equal and prove nothing.
  ASSERT_GT(records.size(), 100u);
  EXPECT_EQ(records, shown(b.crawl_all()));
  EXPECT_NE(records, shown(a.crawl_all("Stock")));
  EXPECT_NE(records, shown(next_day.crawl_all()));
  // Asking for another board in between does not disturb the first.
  EXPECT_EQ(records, shown(a.crawl_all()));
}

struct dating_case {
  const char* name;
  year_month_day today;
  builtin_history_options options;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// bytes of the struct.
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

  // Labels carry no year, so days are ranked by age instead of compared as text: over New Year
  // "12/31" has to come before " 1/01". With three days, k runs 2, 1, 0 and the ranks are 0, 1, 2.
  // A span of at most 365 days keeps the labels distinct.
  std::map<std::string, int> day_order;  // label -> 0 for the oldest day
  for (int k = c.options.days - 1; k >= 0; --k)
    day_order.emplace(label(days_before(c.today, k)), c.options.days - 1 - k);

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
    ASSERT_NE(found, day_order.end()) << "index " << i + 1 << ": '" << *records[i]->list_date << "'";
    EXPECT_GE(found->second, last_day) << "index " << i + 1;
    // An undated article never hides where one day ends and the next begins.
    if (after_undated) {
      // The next dated article has to share the last date seen. Since last_day starts at -1, this
      // also fails when the very first article is undated.
      EXPECT_EQ(found->second, last_day) << "index " << i + 1;
    }
    after_undated = false;
    // Today's rank is days - 1, so days - 2 is yesterday; the zero check keeps the first match, as
    // article indices start at 1.
    if (found->second == c.options.days - 2 && yesterday_first == 0)
      yesterday_first = static_cast<std::int64_t>(i) + 1;
    last_day = found->second;
  }
  ASSERT_TRUE(records.back()->list_date);
  EXPECT_EQ(*records.back()->list_date, label(c.today));
  ASSERT_GT(yesterday_first, 1) << "yesterday has no articles";
  // One step back for the predecessor and one for the zero-based vector: if yesterday starts at
  // article 3, this reads slot 1, article 2. The check above for more than 1 makes sure the slot
  // exists.
  ASSERT_TRUE(records[static_cast<std::size_t>(yesterday_first - 2)]->list_date);
  EXPECT_EQ(*records[static_cast<std::size_t>(yesterday_first - 2)]->list_date,
            label(days_before(c.today, 2)));
}

// The cases press on the edges: a year end, labels over a whole year, and as few as four articles
// for four days. The lambda turns the case name into the test name's suffix, so names must be
// unique and keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Histories, BuiltinDating,
    testing::Values(dating_case{"demo", march_15, {}},
                    dating_case{"over_new_year", year_month_day{year{2025}, January, day{2}}, {}},
                    dating_case{"three_days", march_15, {.days = 3}},
                    dating_case{"month", year_month_day{year{2024}, October, day{3}},
                                {.days = 30, .articles_per_day = 300}},
                    dating_case{"a_year", year_month_day{year{2024}, July, day{1}},
                                {.days = 365, .articles_per_day = 20}},
                    dating_case{"exact_size", march_15, {.days = 5, .newest_index = 1000}},
                    dating_case{"one_a_day", march_15, {.days = 4, .newest_index = 4}}),
    [](const auto& info) { return std::string(info.param.name); });

// Literal dates check the format independently of label(). Three days ending on 31 December start
// on 12/29, the date of article 1.
TEST(BuiltinHistory, ListDateLooksLikeTheBoardList) {
  session s(year_month_day{year{2024}, January, day{5}}, {.days = 3});
  EXPECT_EQ(s.service.get_post("ALLPOST", s.newest(), keyword, "(Gossiping)", false)->list_date, " 1/05");
  session december(year_month_day{year{2023}, December, day{31}}, {.days = 3});
  EXPECT_EQ(december.service.get_post("ALLPOST", 1, keyword, "(Gossiping)", false)->list_date, "12/29");
}

// What a moderator's report is made of: over-posters among ordinary authors,
// shared IPs, deletions, replies and announcements, in PTT's list formats.
TEST(BuiltinHistory, DemoYesterdayHasOverPostersAndSharedAddresses) {
  session s(march_15);
  const std::string yesterday = label(days_before(march_15, 1));
  std::map<std::string, int> per_author;
  std::map<std::string, std::set<std::string>> accounts_per_ip;
  for (const auto& r : s.crawl_all()) {
    // An undated record compares unequal to any string, so it is skipped here too.
    if (r->list_date != yesterday) continue;
    ++per_author[account_of(*r)];
    if (r->ip) accounts_per_ip[*r->ip].insert(account_of(*r));
  }
  int over = 0, usual = 0;
  for (const auto& [author, count] : per_author) {
    EXPECT_LE(count, 8) << author;
    if (count >= 4) ++over;
    if (count <= 2) ++usual;
  }
  EXPECT_GE(over, 1);
  EXPECT_LE(over, 4);
  // 70 percent in whole numbers: of 10 authors 7 must be usual. An author with three posts counts
  // as neither over nor usual.
  EXPECT_GE(usual * 10, static_cast<int>(per_author.size()) * 7) << "most authors post once or twice";
  EXPECT_TRUE(std::any_of(accounts_per_ip.begin(), accounts_per_ip.end(),
                          [](const auto& entry) { return entry.second.size() >= 2; }));
}

TEST(BuiltinHistory, RecordsUsePttFormats) {
  session s(march_15, {.days = 30});
  const std::regex live_author(R"([a-z][a-z0-9]{1,11} \(.+\))");
  const std::regex bare_author(R"([a-z][a-z0-9]{1,11})");
  // The reply prefix is accepted before the six categories but not before 公告, whose alternative
  // stands on its own.
  const std::regex title(R"((R: )?\[(問題|心得|討論|分享|情報|閒聊)\] .+|\[公告\] .+)");
  // Documentation address ranges only, with a last octet from 1 to 254.
  const std::regex doc_ip(R"((192\.0\.2|198\.51\.100|203\.0\.113)\.([1-9]|[1-9][0-9]|1[0-9][0-9]|2[0-4][0-9]|25[0-4]))");
  std::map<std::string, int> seen;
  const auto records = s.crawl_all();
  for (const auto& r : records) {
    const bool deleted = r->delete_status == post_delete_status::AUTHOR ||
                         r->delete_status == post_delete_status::MODERATOR;
    if (deleted) {
      EXPECT_TRUE(std::regex_match(r->author, bare_author)) << show(r);
      EXPECT_FALSE(r->title) << show(r);
      ++seen[r->delete_status == post_delete_status::AUTHOR ? "author deleted" : "moderator deleted"];
      // A moderator's deletion must come without an address. An author's may have one or not, so
      // it is left to the format check below.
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
    if (r->ip) {
      EXPECT_TRUE(std::regex_match(*r->ip, doc_ip)) << show(r);
    }
    if (!r->list_date) ++seen["undated"];
  }
  // operator[] makes a missing kind zero, so a kind that never occurred fails here instead of
  // leaving its checks unexercised.
  for (const char* kind : {"author deleted", "moderator deleted", "reply", "announcement", "unknown", "undated"})
    EXPECT_GT(seen[kind], 0) << kind;
  EXPECT_LT(seen["undated"] * 100, static_cast<int>(records.size())) << "undated records are rare";
}

TEST(BuiltinHistory, HugeHistoryIsComputedOnDemand) {
  session s(march_15, {.days = 7, .newest_index = 10'000'000});
  ASSERT_EQ(s.newest(), 10'000'000);
  EXPECT_EQ(s.crawl(10'000'000, 10'000'000)[0]->list_date, label(march_15));
  EXPECT_EQ(s.crawl(1, 1)[0]->list_date, label(days_before(march_15, 6)));
  // Authors and addresses grow with the volume instead of repeating a demo-sized cast.
  std::set<std::string> authors, ips;
  // Steps of 500 through ten million give 20,000 samples, so more than 15,000 distinct authors
  // leaves limited room for repeats.
  for (std::int64_t i = 1; i <= 10'000'000; i += 500) {
    auto r = s.service.get_post("ALLPOST", i, keyword, "(Gossiping)", false);
    ASSERT_TRUE(r);
    authors.insert(account_of(*r));
    if (r->ip) ips.insert(*r->ip);
  }
  EXPECT_GT(authors.size(), 15'000u);
  // The three documentation ranges hold 3 * 254 = 762 hosts, so a history this large has to draw
  // on more than those.
  EXPECT_GT(ips.size(), 3 * 254u);
}

TEST(BuiltinHistory, SteadyDaysHoldExactlyTheAverage) {
  session s(march_15, {.days = 3, .articles_per_day = 1'000'000, .daily_spread_percent = 0});
  auto date_at = [&](std::int64_t i) { return s.crawl(i, i)[0]->list_date; };
  // With no spread, articles 1 to 1,000,000 fill the oldest day, the next million fill yesterday,
  // and today begins at 2,000,001. Both boundaries are checked from either side.
  EXPECT_EQ(date_at(1'000'001), label(days_before(march_15, 1)));
  EXPECT_EQ(date_at(2'000'001), label(march_15));
  EXPECT_NE(date_at(1'000'000), label(days_before(march_15, 1)));
  EXPECT_NE(date_at(2'000'000), label(march_15));
}

TEST(BuiltinBoardService, RejectsOptionsThatMakeNoHistory) {
  fixed_clock clock(march_15);
  // Four articles for five days would leave a day empty, while the one_a_day case above shows that
  // four for four is accepted.
  for (builtin_history_options bad : {builtin_history_options{.days = 0},
                                      builtin_history_options{.articles_per_day = 0},
                                      builtin_history_options{.daily_spread_percent = 91},
                                      builtin_history_options{.days = 5, .newest_index = 4}})
    EXPECT_THROW(builtin_board_service(clock, nullptr, bad), std::invalid_argument);
}

TEST(BuiltinBoardService, LoginRefusesEmptyCredentials) {
  fixed_clock clock(march_15);
  builtin_board_service service(clock, nullptr);
  // With both fields empty the account message wins, which fixes the order of the two checks.
  struct {
    const char* id;
    const char* password;
    const char* message;
  } const cases[] = {{"", "secret", "帳號不可為空白"}, {"moderator", "", "密碼不可為空白"}, {"", "", "帳號不可為空白"}};
  for (const auto& c : cases) {
    try {
      service.login(c.id, c.password);
      ADD_FAILURE() << "accepted '" << c.id << "' / '" << c.password << "'";
    } catch (const bbs_error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_FALSE(service.logged_in());
  }
  service.login("anyone", "anything");
  EXPECT_TRUE(service.logged_in());
}

TEST(BuiltinBoardService, SessionCallsNeedALogin) {
  fixed_clock clock(march_15);
  builtin_board_service service(clock, nullptr);
  // Closures over one service, so the same four calls can be tried before login and again after
  // logout.
  const std::vector<std::function<void()>> calls = {
      [&] { service.get_newest_index(bbs, "ALLPOST", keyword, "(Gossiping)"); },
      [&] { service.get_post("ALLPOST", 1, keyword, "(Gossiping)", false); },
      [&] { service.crawl_board(bbs, [](const auto&) {}, "ALLPOST", 1, 2, keyword, "(Gossiping)", false); },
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
  // The two refused queries must not count, or this would be 3.
  EXPECT_EQ(service.requests().newest_index_queries, 1);
}

TEST(BuiltinBoardService, OnlyServesAllpostKeywordSearchInParentheses) {
  session s(march_15);
  EXPECT_GT(s.newest(""), 0) << "an empty board name still makes a search";
  // The rows vary the board name, its letter case and the parentheses. The empty string and the
  // lone ")" are also too short to strip a pair from.
  struct {
    const char* board;
    const char* condition;
  } const unknown[] = {{"Test", "(Gossiping)"}, {"allpost", "(Gossiping)"}, {"ALLPOST", "Gossiping"},
                       {"ALLPOST", "(Gossiping"}, {"ALLPOST", "Gossiping)"}, {"ALLPOST", ""}, {"ALLPOST", ")"}};
  for (const auto& c : unknown) {
    SCOPED_TRACE(std::string(c.board) + " " + c.condition);
    // The three calls report an unknown search differently: -1, an empty optional, and an
    // exception before the handler is first called.
    EXPECT_EQ(s.service.get_newest_index(bbs, c.board, keyword, c.condition), -1);
    EXPECT_FALSE(s.service.get_post(c.board, 1, keyword, c.condition, false));
    bool called = false;
    EXPECT_THROW(s.service.crawl_board(bbs, [&](const auto&) { called = true; }, c.board, 1, 3,
                                       keyword, c.condition, false),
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
  // 203 indices: slots 0 to 200 are articles n - 200 to n, and slots 201 and 202 lie past the
  // newest, where the handler still gets an empty optional.
  const auto seen = s.crawl(n - 200, n + 2);
  ASSERT_EQ(seen.size(), 203u);
  std::int64_t deleted = 0;
  for (std::int64_t i = n - 200; i <= n + 2; ++i) {
    const auto& r = seen[static_cast<std::size_t>(i - (n - 200))];
    EXPECT_EQ(show(r), show(s.service.get_post("ALLPOST", i, keyword, "(Gossiping)", false))) << i;
    if (r && (r->delete_status == post_delete_status::AUTHOR ||
              r->delete_status == post_delete_status::MODERATOR))
      ++deleted;
  }
  EXPECT_FALSE(seen[201]);
  EXPECT_FALSE(seen[202]);
  // Crawled again because session::crawl drops the result. The range must contain a deletion, or
  // the counts could match as two zeros.
  const auto result = s.service.crawl_board(bbs, [](const auto&) {}, "ALLPOST", n - 200, n + 2, keyword,
                                            "(Gossiping)", false);
  EXPECT_GT(deleted, 0);
  EXPECT_EQ(result.deleted_count, deleted);
  EXPECT_EQ(result.failed_indices, (std::vector<std::int64_t>{n + 1, n + 2}));
  EXPECT_TRUE(s.crawl(5, 4).empty());
}

TEST(BuiltinBoardService, CrawlEndsWithWhatTheHandlerThrows) {
  session s(march_15);
  // A local type with no base class shows that the handler's exception reaches the caller
  // unchanged.
  struct stop_here {};
  int calls = 0;
  EXPECT_THROW(s.service.crawl_board(
                   bbs, [&](const auto&) { if (++calls == 3) throw stop_here{}; }, "ALLPOST", 1, 10,
                   keyword, "(Gossiping)", false),
               stop_here);
  EXPECT_EQ(calls, 3);
}

TEST(BuiltinBoardService, InterruptEndsTheCrawl) {
  session s(march_15);
  int calls = 0;
  // raise_interrupt returns and leaves the request pending, so the second handler call finishes
  // and the crawl throws before a third.
  EXPECT_THROW(s.service.crawl_board(
                   bbs, [&](const auto&) { if (++calls == 2) raise_interrupt(); }, "ALLPOST", 1, 10,
                   keyword, "(Gossiping)", false),
               interrupted);
  EXPECT_EQ(calls, 2);
  // An interrupt already pending stops the scan before the first record.
  raise_interrupt();
  EXPECT_THROW(s.crawl(1, 10), interrupted);
  EXPECT_EQ(s.crawl(1, 3).size(), 3u) << "the interrupt was consumed";
}

TEST(BuiltinBoardService, CountsTheRequestsItServed) {
  session s(march_15);
  s.newest();
  s.newest("Stock");
  s.service.get_post("ALLPOST", 1, keyword, "(Gossiping)", false);
  // Index 0 has no record yet counts as a query, while the empty crawl from 3 to 2 adds nothing to
  // the five records of 1 to 5.
  s.service.get_post("ALLPOST", 0, keyword, "(Gossiping)", false);
  s.crawl(1, 5);
  s.crawl(3, 2);
  s.service.post("Test", "report", "body", 1, 0);
  const auto& counts = s.service.requests();
  EXPECT_EQ(counts.newest_index_queries, 2);
  EXPECT_EQ(counts.post_queries, 2);
  EXPECT_EQ(counts.crawled_records, 5);
  EXPECT_EQ(counts.posts, 1);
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
  // log() and post() report through the same callback, so lines shows the order of the calls; the
  // number in each note is the post's place in posts(), from 1.
  EXPECT_EQ(s.lines, (std::vector<std::string>{"掃描中", "文章已存入離線看板 Test (第 1 篇)",
                                               "文章已存入離線看板 Test (第 2 篇)"}));
  EXPECT_NE(s.service.V().find("離線"), std::string::npos);
}

}  // namespace
