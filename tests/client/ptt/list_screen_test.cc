#include "client/ptt/list_screen.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "client/link/terminal.h"
#include "tests/client/link/recording.h"
#include "tests/client/ptt/list_rows.h"
#include "tests/client/ptt/screen_text.h"

namespace {

TEST(ListScreen, ReadsTheSearchResultsOfARecordedSession) {
  screen s = screen_after("bcdef_allpost_search_jump_query_read", "after Enter");
  // "after Enter" is first the Enter of the board prompt; the search's comes later.
  s = screen_after("bcdef_allpost_search_jump_query_read", "after $ = last entry");
  auto list = read_board_list(s);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->board, "ALLPOST");
  EXPECT_TRUE(list->searching);
  ASSERT_EQ(list->entries.size(), 20u);
  EXPECT_EQ(list->entries.front().number, 4);
  ASSERT_TRUE(list->at_cursor());
  EXPECT_EQ(list->at_cursor()->number, 23);

  const list_entry* reply = list->find(16);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->date, "12/14");
  EXPECT_EQ(reply->author, "tester");
  EXPECT_EQ(reply->mark, "R:");
  auto tagged = split_board_tag(reply->title);
  ASSERT_TRUE(tagged);
  EXPECT_EQ(tagged->title, "[食記] 昨天早餐蛋餅");
  EXPECT_EQ(tagged->board, "Food");
  EXPECT_EQ(title_with_mark(*reply, tagged->title), "R: [食記] 昨天早餐蛋餅");
  EXPECT_EQ(list->find(15)->author, "SYSOP");
}

TEST(ListScreen, TellsTheWholeBoardFromSearchResultsAndOtherScreens) {
  auto whole = read_board_list(screen_after("bcdef_allpost_search_jump_query_read", "after q = leave search"));
  ASSERT_TRUE(whole);
  EXPECT_FALSE(whole->searching);
  EXPECT_EQ(read_board_list(screen_after("a_login", "login step")), std::nullopt);
  EXPECT_EQ(read_board_list(screen_after("bcdef_allpost_search_jump_query_read", "after Enter = read")), std::nullopt);
  // The search's prompt over the list: the list is not what waits for a key.
  EXPECT_EQ(read_board_list(screen_after("bcdef_allpost_search_jump_query_read", "after / = title keyword search")),
            std::nullopt);
}

// A list of consecutive entries from `first`, with the cursor drawn on entry
// `cursor` as `mark` over the number's first columns.
screen list_of(std::int64_t first, int count, std::int64_t cursor, const std::string& mark,
               const std::string& last_row = list_help) {
  std::vector<std::string> rows = {"【板主:SYSOP】                 綜合板                            系列《ALLPOST》",
                                   "[←]離開 [→]閱讀", list_header};
  for (int i = 0; i < count; ++i) {
    const std::string number = list_number(first + i, first + i == cursor ? mark : "");
    rows.push_back(list_row(number, "12/14", "alice", "□", "[閒聊] 第 " + std::to_string(first + i) + " 篇 (Food)"));
  }
  rows.resize(23);
  rows.push_back(last_row);
  return screen_of(rows);
}

// The account option for the old cursor draws "●" over the number's first two
// columns, ">" takes one: a long number loses its first digits under either,
// and the entries around tell them.
TEST(ListScreen, ReadsTheCursorsNumberUnderEitherCursor) {
  struct example {
    const char* name;
    std::int64_t first, cursor;
    const char* mark;
  } examples[] = {
      {"> over 5 digits", 12340, 12345, ">"},
      {"> over 7 digits", 1234560, 1234567, ">"},
      {"● over 5 digits", 12340, 12345, "●"},
      {"● over 6 digits", 123450, 123456, "●"},
      {"● on the first row", 123456, 123456, "●"},
      {"● on the last row", 123437, 123456, "●"},
  };
  for (const example& e : examples) {
    SCOPED_TRACE(e.name);
    auto list = read_board_list(list_of(e.first, 20, e.cursor, e.mark));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->entries.size(), 20u);
    ASSERT_TRUE(list->at_cursor());
    EXPECT_EQ(list->at_cursor()->number, e.cursor);
    EXPECT_EQ(list->find(e.cursor), list->at_cursor());
    EXPECT_EQ(list->newest_shown(), e.first + 19);
  }
  // Alone on its list, the cursor's entry has nothing to tell it but itself.
  auto alone = read_board_list(list_of(1, 1, 1, "●"));
  ASSERT_TRUE(alone && alone->at_cursor());
  EXPECT_EQ(alone->at_cursor()->number, 1);
}

// The help line is the last row drawn: a redraw cut short (the server sends
// its output in pieces of 3 KB) is no list yet. A message over it is.
TEST(ListScreen, CountsOnlyAWholeList) {
  EXPECT_TRUE(read_board_list(list_of(1, 20, 20, ">")));
  EXPECT_FALSE(read_board_list(list_of(1, 20, 20, ">", "")));
  EXPECT_FALSE(read_board_list(list_of(1, 12, 12, ">", "")));
  auto under_message = read_board_list(list_of(1, 20, 20, ">", "★friend 吃飯了嗎?"));
  ASSERT_TRUE(under_message);
  EXPECT_EQ(under_message->at_cursor()->number, 20);

  // After a jump within the page the help line's row is blank; the server
  // then ends by putting its cursor where the list's cursor is.
  for (const std::string mark : {">", "●"}) {
    SCOPED_TRACE(mark);
    terminal term(text_encoding::utf8);
    std::string reply;
    const screen& drawn_rows = list_of(1, 20, 7, mark, "");
    std::string bytes = "\x1b[H\x1b[2J";
    for (int row = 0; row < screen_rows; ++row)
      bytes.append("\x1b[").append(std::to_string(row + 1)).append(";1H").append(drawn_rows.line(row));
    term.receive(bytes, reply);
    EXPECT_FALSE(read_board_list(term.view()));  // the server's cursor still after the last row
    term.receive(mark == ">" ? "\x1b[10;1H" : "\x1b[10;2H", reply);
    auto list = read_board_list(term.view());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->at_cursor()->number, 7);
  }
}

TEST(ListScreen, ReadsEntriesOfEveryForm) {
  std::vector<std::string> rows = {
      "【板主:SYSOP】                 美食板                            看板《Food》",
      "[←]離開 [→]閱讀",
      list_header,
      list_row("      9", " 1/05", "alice", "□", "[食記] 一月"),
      list_row("     10", "12/31", "bob", "轉", "[轉錄] 好文"),
      list_row("  12345", "12/31", "carol", "□", "[問題] 這是一個非常非常非常長的標題… (Food)"),
      list_row(">100000", " 1/05", "-", "□", "(本文已被刪除) [dave]"),
      list_row("     ★", " 1/01", "SYSOP", "□", "[公告] 板規"),
      "   沒有文章...",
  };
  rows.resize(23);
  rows.push_back(list_help);
  auto list = read_board_list(screen_of(rows));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->board, "Food");
  ASSERT_EQ(list->entries.size(), 5u);
  EXPECT_EQ(list->entries[0].date, " 1/05");
  EXPECT_EQ(list->entries[0].title, "[食記] 一月");
  EXPECT_EQ(title_with_mark(list->entries[1], "[轉錄] 好文"), "Fw: [轉錄] 好文");
  EXPECT_EQ(list->entries[2].number, 12345);
  EXPECT_EQ(split_board_tag(list->entries[2].title)->title, "[問題] 這是一個非常非常非常長的標題…");
  EXPECT_TRUE(list->entries[3].under_cursor);
  EXPECT_EQ(list->entries[3].number, 100000);
  EXPECT_EQ(list->entries[3].author, "-");
  EXPECT_EQ(list->entries[4].number, 0);  // pinned
  EXPECT_TRUE(list->entries[4].pinned);
  EXPECT_EQ(list->find(0), nullptr);
}

// Pinned entries come after the newest: "$" puts the cursor on the last of
// them, and the newest real entry is the highest number shown.
TEST(ListScreen, TheNewestEntryIsNoPinnedOne) {
  std::vector<std::string> rows = {"【板主:tmod】     測試板     看板《Test》", "", list_header};
  for (int n = 31; n <= 47; ++n)
    rows.push_back(list_row("     " + std::to_string(n), "12/14", "alice", "□", "第 " + std::to_string(n) + " 篇"));
  rows.push_back(list_row("     ★", "12/01", "rpt", "□", "Food 12/14 超貼結果"));
  rows.push_back(list_row(">    ★", "12/02", "tmod", "□", "[公告] 板規"));
  rows.resize(23);
  rows.push_back(list_help);
  auto list = read_board_list(screen_of(rows));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->newest_shown(), 47);
  ASSERT_TRUE(list->at_cursor());
  EXPECT_TRUE(list->at_cursor()->pinned);
}

// A short board name beside a long list of moderators: the title line has no
// room for 《board》, and the list says it does not know which board it is.
TEST(ListScreen, ATitleLineWithoutTheBoardsName) {
  std::vector<std::string> rows = {
      "【板主:mxmod/mxalpha/mxbeta/mxgamma/mxdelta/mx..】        綜合 ◎各種各樣的文章",
      "", list_header, list_row(">     1", "12/14", "alice", "□", "[閒聊] 第一篇")};
  rows.resize(23);
  rows.push_back(list_help);
  auto list = read_board_list(screen_of(rows));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->board, "");
  EXPECT_FALSE(list->searching);
  EXPECT_EQ(list->entries.size(), 1u);
}

TEST(ListScreen, SplitsTheBoardTagOnlyWhenThereIsOne) {
  struct example {
    std::string title;
    std::optional<std::string> untagged, board;
  } examples[] = {
      {"[食記] 牛肉麵                         (Food)", "[食記] 牛肉麵", "Food"},
      {"標題 (有括號) 在中間           (C_Chat)", "標題 (有括號) 在中間", "C_Chat"},
      {"沒有標籤", std::nullopt, std::nullopt},
      {"空標籤 ()", std::nullopt, std::nullopt},
      {"(Food)", "", "Food"},
  };
  for (const auto& e : examples) {
    SCOPED_TRACE(e.title);
    auto tagged = split_board_tag(e.title);
    ASSERT_EQ(tagged.has_value(), e.untagged.has_value());
    if (!tagged) continue;
    EXPECT_EQ(tagged->title, *e.untagged);
    EXPECT_EQ(tagged->board, *e.board);
  }
}

}  // namespace
