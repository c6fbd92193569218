/*
 * Checks the wording of the progress line and how it is redrawn in place on stderr, with stdout
 * left alone. The fixed clock makes the rates predictable.
 */
#include "app/progress_line.h"

#include <gtest/gtest.h>

#include "tests/fixed_clock.h"
#include "tests/scenario/scripted_console.h"

namespace {

TEST(ProgressLine, SaysDoneRateAndTimeLeft) {
  EXPECT_EQ(progress_line::text(0, 2000, 0), "讀取文章 0/2000 (0%)");
  // 120 articles in 10 seconds is 12.0 a second; the other 1880 need 156.7 seconds, shown as 157.
  // With no time elapsed, as above, the rate is left out.
  EXPECT_EQ(progress_line::text(120, 2000, 10), "讀取文章 120/2000 (6%)，每秒 12.0 篇，約剩 2 分 37 秒");
  EXPECT_EQ(progress_line::text(2000, 2000, 100), "讀取文章 2000/2000 (100%)，每秒 20.0 篇，約剩 0 秒");
}

TEST(ProgressLine, RewritesOneLineAndErasesItOnlyOnATerminal) {
  fixed_clock clock(std::chrono::year_month_day{}, 1.0);
  scripted_console user({});
  progress_line line(user, clock, true);
  line.show(1, 3);
  line.show(3, 3);
  // A total of 0 erases the line.
  line.show(0, 0);
  EXPECT_EQ(user.err.rfind("\r讀取文章 1/3 (33%)", 0), 0u) << user.err;
  EXPECT_NE(user.err.find("\r讀取文章 3/3 (100%)"), std::string::npos);
  EXPECT_EQ(user.err.substr(user.err.size() - 4), "\r\x1b[K");
  EXPECT_TRUE(user.out.empty());

  // A log line in the middle of a scan: the line makes way, then comes back.
  scripted_console logged({});
  progress_line during(logged, clock, true);
  during.show(1, 3);
  during.hide();
  // A second hide must print nothing more.
  during.hide();
  during.show(2, 3);
  EXPECT_EQ(logged.err, "\r讀取文章 1/3 (33%)\x1b[K\r\x1b[K\r讀取文章 2/3 (66%)，每秒 2.0 篇，約剩 1 秒\x1b[K");

  scripted_console piped({});
  progress_line quiet(piped, clock, false);
  quiet.show(1, 3);
  quiet.show(0, 0);
  EXPECT_TRUE(piped.err.empty());
}

}  // namespace
