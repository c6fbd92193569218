/*
 * Runs board scans against a scripted session, console and clock, then checks the report, the
 * range crawled and the title posted. One test calls run_board twice on a single detection, to see
 * what carries over from board to board. The other goes through run_quorrel with a clock whose
 * date moves on after one reading. In both, only articles dated the day before the clock's first
 * reading may be crawled.
 */
#include "app/board_run.h"
#include "app/quorrel.h"

#include <gtest/gtest.h>

#include "tests/fixed_clock.h"
#include "tests/scenario/scripted_console.h"
#include "tests/scenario/scripted_session.h"

using namespace std::chrono;

TEST(BoardRun, EachRunAddsOneSectionUnderOneHeaderWithFreshTallies) {
  scenario script;
  script.today = 2026y / December / 15d;
  // With today at 12/15 the day searched is 12/14, which leaves results 2 and 3. The author
  // appears once with a nickname in parentheses and once without, and the report must show plain
  // "amy" for both.
  script.results = {post_record{"old", "[閒聊] a", {}, "10.0.0.9", "12/13"},
                    post_record{"amy (Amy)", "[食記] b", {}, "10.0.0.1", "12/14"},
                    post_record{"amy", "R: [食記] b", {}, "10.0.0.1", "12/14"},
                    post_record{"new", "[閒聊] c", {}, "10.0.0.8", "12/15"}};
  script.newest_index = 4;
  session_record record;
  scripted_session session(script, record);
  scripted_console user({});
  fixed_clock clock(script.today, 1.5);
  detection run(session, user, clock, run_settings{});

  run_board(run, "Food", 1);
  run_board(run, "Drink", 1);

  // The second board's tallies start empty: amy's two titles, not four.
  auto section = [](const std::string& board) {
    return "\r\n◆ " + board + " 板超貼結果共耗時 2 秒執行完畢\r\n\r\n"
           "    蒐集範圍為 ALLPOST 搜尋 (" + board + ") 情況下編號 2 ~ 3\r\n    共 2 篇文章\r\n\r\n"
           "    12/14 amy □ [食記] b\r\n    12/14 amy R: [食記] b\r\n"
           "    IP: 10.0.0.1\r\n    12/14 amy     □ [食記] b\r\n    12/14 amy     □ R: [食記] b\r\n";
  };
  EXPECT_EQ(run.publish_report.publish_content(),
            "此內容由抓超貼程式產生並張貼\r\n由 Vintrel 透過 Loomtel 開發\r\n\r\nLoomtel 版本: 1.0\r\n" +
                section("Food") + section("Drink"));
  EXPECT_EQ(run.finder.post_search, "(Drink)");
  EXPECT_EQ(record.crawl, (std::pair<std::int64_t, std::int64_t>{2, 3}));
}

namespace {

// A clock that passes midnight right after its first reading of the day.
class midnight_clock final : public local_clock {
 public:
  explicit midnight_clock(year_month_day first) : first_(first) {}
  year_month_day today() const override {
    // Going through sys_days carries over month and year ends: 12/31 is followed by 1/01 of the
    // next year. The counter is mutable because today() is const.
    return ++day_readings_ == 1 ? first_ : year_month_day{sys_days{first_} + days{1}};
  }
  double seconds() const override { return 0; }
  mutable int day_readings_ = 0;

 private:
  year_month_day first_;
};

// Each number gives a different author, so no author in a case has two articles.
post_record article(std::size_t number, const std::string& date) {
  return post_record{"a" + std::to_string(number), "[閒聊] " + date, {}, "10.0.0.1", date};
}

}  // namespace

TEST(BoardRun, ARunThatCrossesMidnightStaysOnTheDayBeforeItsStart) {
  // The range counts results from 1: in the first case 2 and 3 are the two articles of 12/14.
  const struct {
    year_month_day start;
    std::vector<std::string> dates;  // the search results, oldest first
    const char* day;                 // the day before the start, in list form
    std::pair<std::int64_t, std::int64_t> range;
  } cases[] = {
      {2026y / December / 15d, {"12/13", "12/14", "12/14", "12/15", "12/15", "12/16"}, "12/14", {2, 3}},
      // Read after midnight, the year inference would put December in last year.
      {2026y / December / 31d, {"12/29", "12/30", "12/30", "12/31", " 1/01"}, "12/30", {2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.day);
    scenario script;
    for (size_t i = 0; i < c.dates.size(); ++i)
      script.results.push_back(article(i, c.dates[i]));
    script.newest_index = static_cast<std::int64_t>(script.results.size());
    session_record record;
    scripted_console user({"Food", "2", "tester", "secret", ""});
    midnight_clock clock(c.start);

    // The session goes to run_quorrel, while record stays with the test, so what was posted can
    // still be read after the run.
    EXPECT_EQ(run_quorrel(user, clock, [&] { return std::make_unique<scripted_session>(script, record); }),
              0);

    EXPECT_EQ(clock.day_readings_, 1) << "the run reads the date once";
    const std::string title = std::string("Food ") + c.day + " 超貼結果";
    // Stops the test when nothing was posted, since the lines below dereference it.
    ASSERT_TRUE(record.posted);
    EXPECT_EQ(record.posted->title, title);
    EXPECT_EQ(record.crawl, c.range);
    std::string range_line = " 情況下編號 ";
    range_line.append(std::to_string(c.range.first)).append(" ~ ").append(std::to_string(c.range.second));
    EXPECT_NE(record.posted->content.find(range_line), std::string::npos);
    EXPECT_EQ(record.log.at(1), std::string("日期: ") + c.day);
    // The title's first appearance must come right after a line break. A missing title fails too,
    // because npos and npos + 1 differ.
    EXPECT_EQ(user.out.find(title), user.out.find("\nFood ") + 1);  // the printed title
  }
}
