#include "app/progress_line.h"

#include <gtest/gtest.h>

#include "app/terminal_text.h"
#include "tests/fixed_clock.h"
#include "tests/scenario/scripted_console.h"

namespace {

// A terminal of a given width, keeping every status line drawn.
class sized_console final : public console {
 public:
  explicit sized_console(int columns) : columns_(columns) {}
  void write(std::string_view) override {}
  void write_error(std::string_view) override {}
  void show_status(std::string_view line) override { lines.emplace_back(line); }
  int columns() const override { return columns_; }
  std::optional<std::string> read_line() override { return std::nullopt; }
  std::optional<secret_text> read_password() override { return std::nullopt; }

  std::vector<std::string> lines;

 private:
  int columns_;
};

TEST(ProgressLine, SaysDoneRateAndTimeLeft) {
  EXPECT_EQ(progress_line::text(0, 2000, 0), "讀取文章 0/2000 (0%)");
  EXPECT_EQ(progress_line::text(120, 2000, 10), "讀取文章 120/2000 (6%)，每秒 12.0 篇，約剩 2 分 37 秒");
  EXPECT_EQ(progress_line::text(2000, 2000, 100), "讀取文章 2000/2000 (100%)，每秒 20.0 篇，約剩 0 秒");
}

// A line that reaches the last column wraps, and every update leaves a row
// behind; so the line keeps whole parts while they fit, and only then is cut,
// never through a double-width character.
TEST(ProgressLine, FitsTheTerminalsWidth) {
  const struct {
    int columns;
    const char* line;
  } cases[] = {
      {200, "讀取文章 120/2000 (6%)，每秒 12.0 篇，約剩 2 分 37 秒"},
      {80, "讀取文章 120/2000 (6%)，每秒 12.0 篇，約剩 2 分 37 秒"},
      {53, "讀取文章 120/2000 (6%)，約剩 2 分 37 秒"},  // the full line would end in the last column
      {40, "讀取文章 120/2000 (6%)，約剩 2 分 37 秒"},
      {39, "讀取文章 120/2000 (6%)"},
      {20, "120/2000 (6%)"},
      {10, "120/2000 "},
      {1, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(progress_line::fitted(120, 2000, 10, c.columns), c.line) << c.columns;
    EXPECT_LT(text_width(c.line), static_cast<std::size_t>(std::max(c.columns, 1))) << c.columns;
  }
  EXPECT_EQ(cut_to_width("讀取文章", 5), "讀取");  // not half of 文
}

TEST(ProgressLine, EveryUpdateFitsTheWidthAskedThatMoment) {
  fixed_clock clock(std::chrono::year_month_day{}, 1.0);
  for (int columns : {20, 40, 80, 200}) {
    SCOPED_TRACE(columns);
    sized_console user(columns);
    progress_line line(user, clock, true);
    for (std::int64_t done : {1, 500, 99999, 123456}) line.show(done, 123456);
    ASSERT_EQ(user.lines.size(), 4u);
    for (const std::string& drawn : user.lines) EXPECT_LT(text_width(drawn), static_cast<std::size_t>(columns)) << drawn;
  }
}

TEST(ProgressLine, RewritesOneLineAndErasesItOnlyOnATerminal) {
  fixed_clock clock(std::chrono::year_month_day{}, 1.0);
  scripted_console user({});
  progress_line line(user, clock, true);
  line.show(1, 3);
  line.show(3, 3);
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
