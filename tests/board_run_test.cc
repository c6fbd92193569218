/*
 * Runs two boards in turn through one detection on a scripted session, so that both sections come
 * from the same four posts and tallies carried over from the first would show as extra lines in
 * the second.
 */
#include "app/board_run.h"

#include <gtest/gtest.h>

#include "tests/fixed_clock.h"
#include "tests/scenario/scripted_console.h"
#include "tests/scenario/scripted_session.h"

namespace {

using namespace std::chrono;

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

}  // namespace

TEST(BoardRun, EachRunAddsOneSectionUnderOneHeaderWithFreshTallies) {
  scenario script;
  script.today = 2026y / December / 15d;
  // With today at 12/15, yesterday is 12/14: posts 2 and 3 are the ones to report, with a
  // neighbour on either side to be left out.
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

  const std::string& text = run.publish_report.publish_content();
  EXPECT_EQ(occurrences(text, "此內容由抓超貼程式產生並張貼"), 1u);
  EXPECT_LT(text.find("◆ Food 板超貼結果"), text.find("◆ Drink 板超貼結果"));
  // The second board's tallies start empty: amy's two titles, not four.
  EXPECT_EQ(occurrences(text, "12/14 amy □ [食記] b"), 2u);
  // One address line per section, though amy has two posts from that address in each.
  EXPECT_EQ(occurrences(text, "IP: 10.0.0.1"), 2u);
  EXPECT_EQ(occurrences(text, "    12/14 amy     □ [食記] b\r\n    12/14 amy     □ R: [食記] b\r\n"), 2u);
  EXPECT_EQ(run.finder.post_search, "(Drink)");
  EXPECT_EQ(record.crawl, (std::pair<std::int64_t, std::int64_t>{2, 3}));
}
