/*
 * Checks both halves of posting: read_editor_status reads the line number and the modes from the
 * editor's status row, and check_article splits an article into lines or gives a refusal. The
 * second needs only the title and the text, no screen.
 */
#include "client/ptt/editor.h"

#include <gtest/gtest.h>

#include "tests/link/recording.h"
#include "tests/ptt/screen_text.h"

namespace {

TEST(Editor, ReadsTheStatusLine) {
  auto fresh = read_editor_status(screen_after("h_post_on_Test_and_i_logout", "after title + Enter"));
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->line, 1);
  EXPECT_TRUE(fresh->plain_modes);
  auto typed = read_editor_status(screen_after("h_post_on_Test_and_i_logout", "after body lines"));
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->line, 3);
  // Ctrl-X leaves the editing screen, so there is no status row to read.
  EXPECT_FALSE(read_editor_status(screen_after("h_post_on_Test_and_i_logout", "after Ctrl-X")));

  // Each text has one mode switched, 取代 for 插入 or a single capital letter, and one is enough to
  // clear plain_modes. The line number must still be read.
  for (std::string modes : {"取代│aipr", "插入│aIpr", "插入│aiPr", "插入│aipR"}) {
    screen s = screen_of({"", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
                          " 編輯文章  (^Z/F1)說明 (^P/^G)插入符號/範本 (^X/^Q)離開  ║" + modes + "║ 12:  1"});
    auto status = read_editor_status(s);
    ASSERT_TRUE(status) << modes;
    EXPECT_EQ(status->line, 12);
    EXPECT_FALSE(status->plain_modes) << modes;
  }
}

TEST(Editor, RefusesWhatItCannotTypeWhole) {
  const std::string long_line(max_line_length + 1, 'x');
  std::string many_lines;
  // Counting up to and including max_lines makes one line too many.
  for (std::size_t i = 0; i <= max_lines; ++i) many_lines += "x\r\n";
  // The rows come in pairs around each limit. A title of max_title_length x's passes, but with 超
  // as its last character it is one byte over. Spaces alone are refused as a title yet accepted as
  // a line of text.
  struct example {
    std::string title, content;
    bool refused;
  } examples[] = {
      {"Food 12/14 超貼結果", "第一行\r\n    \r\n第三行\r\n", false},
      {"", "x", true},
      {"   ", "x", true},
      {"title\x1b[1m", "x", true},
      {std::string(max_title_length, 'x'), "x", false},
      {std::string(max_title_length - 1, 'x') + "超", "x", true},  // two bytes on the service
      {"ok", "tab\there\r\n", true},
      {"ok", "emoji 😀\r\n", true},
      {"ok", long_line, true},
      {"ok", std::string(max_line_length, 'x'), false},
      {"ok", many_lines, true},
  };
  for (const auto& e : examples) {
    SCOPED_TRACE(e.title + " / " + e.content.substr(0, 20));
    EXPECT_EQ(check_article(e.title, e.content).refusal.has_value(), e.refused);
  }
}

TEST(Editor, SplitsTheTextIntoTheLinesTyped) {
  // Empty and all-space lines inside the text are kept, but the final line break adds no extra
  // line. A bare \n splits like \r\n.
  EXPECT_EQ(check_article("t", "a\r\n\r\n    \r\nb\r\n").lines, (std::vector<std::string>{"a", "", "    ", "b"}));
  EXPECT_EQ(check_article("t", "a\nb").lines, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(check_article("t", "").lines.empty());
}

}  // namespace
