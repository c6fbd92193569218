/*
 * Pins the exact wording, line ends and indentation of the text a report gathers. Flagged authors
 * and addresses are built as ordered maps, handed to append_board_section with the board's
 * figures, and read back through publish_content. Two tests compare the whole text; the others cut
 * out the part they are about, so a change to the head does not break them all. No report is
 * shared between cases.
 */
#include "app/report.h"

#include <gtest/gtest.h>

namespace {

ordered_map<std::string_view> titles(
    std::initializer_list<std::pair<const char*, std::vector<const char*>>> entries) {
  ordered_map<std::string_view> map;
  for (const auto& [key, values] : entries) {
    // Taken before the values are looped over, so a key with no values still gets its entry; the
    // negative limit test relies on that.
    auto& entry = map.entry_for(key);
    // The stored views point into string literals, which outlive the map and the initializer list.
    for (const char* value : values) map.append(entry, value);
  }
  return map;
}

ordered_map<ip_line> lines(std::initializer_list<std::pair<const char*, std::vector<ip_line>>> entries) {
  ordered_map<ip_line> map;
  for (const auto& [key, values] : entries) {
    auto& entry = map.entry_for(key);
    for (const ip_line& value : values) map.append(entry, value);
  }
  return map;
}

std::string section_line(double elapsed) {
  report r;
  r.append_board_section({"Food", 2, "1/05", 1, 1, elapsed}, {}, {});
  const std::string& text = r.publish_content();
  // The first ◆ opens the head; a section with nothing flagged has more of them further down.
  size_t begin = text.find("◆");
  return text.substr(begin, text.find("\r\n", begin) - begin);
}

// What a section holds below its head: the flagged authors and addresses.
std::string flagged_part(const report& r) {
  const std::string& text = r.publish_content();
  const std::string_view head_end = "篇文章\r\n\r\n";  // the article count and the empty line after it
  // Finds the first article count, so it suits a report with one section only.
  return text.substr(text.find(head_end) + head_end.size());
}

}  // namespace

// Rounding comes before the split into minutes: 59.5 becomes 60, hence 1 分 0 秒. Negative times
// wrap within a minute and show no minutes, so -5 and -65 both give 55.
TEST(Report, ElapsedTimeRoundsUpAndShowsMinutesOnlyWhenThere) {
  const struct {
    double elapsed;
    const char* line;
  } cases[] = {
      {0, "◆ Food 板超貼結果共耗時 0 秒執行完畢"},
      {4.2, "◆ Food 板超貼結果共耗時 5 秒執行完畢"},
      {59.5, "◆ Food 板超貼結果共耗時 1 分 0 秒執行完畢"},
      {120, "◆ Food 板超貼結果共耗時 2 分 0 秒執行完畢"},
      {125.3, "◆ Food 板超貼結果共耗時 2 分 6 秒執行完畢"},
      {-5, "◆ Food 板超貼結果共耗時 55 秒執行完畢"},  // clock set back
      {-65, "◆ Food 板超貼結果共耗時 55 秒執行完畢"},
  };
  for (const auto& c : cases) EXPECT_EQ(section_line(c.elapsed), c.line) << c.elapsed;
}

// Both ends of the index range count: 1 ~ 2 is two articles, 3 ~ 3 is one. With limit 0 a single
// article is already flagged.
TEST(Report, SeveralBoardRunsShareOneHeader) {
  report r;
  r.begin("1.0");
  r.append_board_section({"Food", 0, "1/05", 1, 2, 1}, titles({{"amy", {"a"}}}), {});
  r.begin("2.0");  // a later begin changes nothing
  r.append_board_section({"Drink", 0, "1/05", 3, 3, 1}, {}, lines({{"10.0.0.1", {{"bob", "b"}}}}));
  EXPECT_EQ(r.publish_content(),
            "此內容由抓超貼程式產生並張貼\r\n由 Vintrel 透過 Loomtel 開發\r\n\r\nLoomtel 版本: 1.0\r\n"
            "\r\n◆ Food 板超貼結果共耗時 1 秒執行完畢\r\n\r\n"
            "    蒐集範圍為 ALLPOST 搜尋 (Food) 情況下編號 1 ~ 2\r\n    共 2 篇文章\r\n\r\n"
            "    1/05 amy □ a\r\n\r\n    ◆ 沒有發現特定 IP 有 1 篇以上文章\r\n"
            "\r\n◆ Drink 板超貼結果共耗時 1 秒執行完畢\r\n\r\n"
            "    蒐集範圍為 ALLPOST 搜尋 (Drink) 情況下編號 3 ~ 3\r\n    共 1 篇文章\r\n\r\n"
            "    ◆ 無人違反超貼板規\r\n    IP: 10.0.0.1\r\n    1/05 bob     □ b\r\n");
}

// Trimming works on the ends of the whole block, not on each title: the leading empty key leaves
// no line and the last title loses its ideographic space, while "x " keeps its space and the blank
// lines between amy and cat stay, indented.
TEST(Report, NegativeLimitListsEveryKeyEvenEmptyOnes) {
  report r;
  r.append_board_section({"B", -1, "1/05", 1, 1, 0},
                         titles({{"", {}}, {"amy", {"x "}}, {"ben", {}}, {"cat", {"R: y", "z\u3000"}}}),
                         lines({{"10.0.0.1", {}}}));
  EXPECT_EQ(flagged_part(r),
            "    1/05 amy □ x \r\n    \r\n    \r\n    1/05 cat R: y\r\n    1/05 cat □ z\r\n"
            "    IP: 10.0.0.1\r\n");
}

TEST(Report, LineEndsInsideTitlesAreIndentedAndTrimmedLikeAnyOther) {
  report r;
  r.append_board_section({"B", 0, "1/05", 1, 1, 0}, titles({{"amy", {"a\r\nb", "c\r\n \r\n"}}}),
                         lines({{"10.0.0.1\r\n", {{"amy", "d\n"}}}}));
  EXPECT_EQ(flagged_part(r),
            "    1/05 amy □ a\r\n    b\r\n    1/05 amy □ c\r\n"
            "    IP: 10.0.0.1\r\n    \r\n    1/05 amy     □ d\r\n");
}

TEST(Report, FooterAndTitle) {
  const struct {
    std::optional<std::string_view> source, download;
    const char* footer;
  } cases[] = {
      {"https://src", "https://dl", "\r\n超貼工具原始碼\r\nhttps://src\r\n超貼工具直接打包下載\r\nhttps://dl\r\n"},
      // A build not given the addresses names none.
      {std::nullopt, std::nullopt,
       "\r\n超貼工具原始碼\r\n（這份工具未註明原始碼位址）\r\n超貼工具直接打包下載\r\n（這份工具未註明下載位址）\r\n"},
  };
  for (const auto& c : cases) {
    report r;
    r.append_footer(c.source, c.download);
    EXPECT_EQ(r.publish_content(), c.footer);
  }
  EXPECT_EQ(make_title("Food", "1/05"), "Food 1/05 超貼結果");
  // An empty board name still leaves its separating space.
  EXPECT_EQ(make_title("", "12/31"), " 12/31 超貼結果");
}
