/*
 * Checks how a board list screen becomes a board name, a searching flag and a set of entries, and
 * how titles are taken apart and put together again. A screen that is no list gives nullopt, so
 * each test checks the result before using it. Entries are reached by number through find, or
 * through at_cursor.
 */
#include "client/ptt/list_screen.h"

#include <gtest/gtest.h>

#include "tests/link/recording.h"
#include "tests/ptt/screen_text.h"

namespace {

TEST(ListScreen, ReadsTheSearchResultsOfARecordedSession) {
  screen s = screen_after("bcdef_allpost_search_jump_query_read", "after Enter");
  // "after Enter" is first the Enter of the board prompt; the search's comes later.
  s = screen_after("bcdef_allpost_search_jump_query_read", "after $ = last entry");
  auto list = read_board_list(s);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->board, "ALLPOST");
  EXPECT_TRUE(list->searching);
  // Twenty rows starting at 4 reach 23, the entry the cursor is on after $.
  ASSERT_EQ(list->entries.size(), 20u);
  EXPECT_EQ(list->entries.front().number, 4);
  ASSERT_TRUE(list->at_cursor());
  EXPECT_EQ(list->at_cursor()->number, 23);

  const list_entry* reply = list->find(16);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->date, "12/14");
  EXPECT_EQ(reply->author, "tester");
  EXPECT_EQ(reply->mark, "R:");
  // On ALLPOST the list's own board name does not tell where an article was posted; the tag at the
  // end of its title does.
  auto tagged = split_board_tag(reply->title);
  ASSERT_TRUE(tagged);
  EXPECT_EQ(tagged->title, "[食記] 昨天早餐蛋餅");
  EXPECT_EQ(tagged->board, "Food");
  // The reply mark is held apart from the title, so it has to be put back in front once the tag is
  // off.
  EXPECT_EQ(title_with_mark(*reply, tagged->title), "R: [食記] 昨天早餐蛋餅");
  EXPECT_EQ(list->find(15)->author, "SYSOP");
}

TEST(ListScreen, TellsTheWholeBoardFromSearchResultsAndOtherScreens) {
  // The keyword is still being asked for here, so the list behind the prompt is the whole board.
  auto whole = read_board_list(screen_after("bcdef_allpost_search_jump_query_read", "after / = title keyword search"));
  ASSERT_TRUE(whole);
  EXPECT_FALSE(whole->searching);
  EXPECT_EQ(read_board_list(screen_after("a_login", "login step")), std::nullopt);
  EXPECT_EQ(read_board_list(screen_after("bcdef_allpost_search_jump_query_read", "after Enter = read")), std::nullopt);
}

TEST(ListScreen, ReadsEntriesOfEveryForm) {
  const std::string header = "   編號    日 期 作  者       文  章  標  題                           人氣:1";
  // Number (7 columns), read mark, push count, date, author (13), mark, title.
  auto row = [](std::string number, std::string date, std::string author, std::string mark, std::string title) {
    // resize counts bytes, so the padding gives 13 columns only for ASCII names, and it would cut
    // a longer one.
    author.resize(13, ' ');
    return number + "    " + date + " " + author + mark + " " + title;
  };
  screen s = screen_of({
      "【板主:SYSOP】                 美食板                            看板《Food》",
      "[←]離開 [→]閱讀",
      header,
      row("      9", " 1/05", "alice", "□", "[食記] 一月"),
      row("     10", "12/31", "bob", "轉", "[轉錄] 好文"),
      row("  12345", "12/31", "carol", "□", "[問題] 這是一個非常非常非常長的標題… (Food)"),
      row(">100000", " 1/05", "-", "□", "(本文已被刪除) [dave]"),
      row("     ★", " 1/01", "SYSOP", "□", "[公告] 板規"),
      "   沒有文章...",
  });
  auto list = read_board_list(s);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->board, "Food");
  // Six rows follow the header, but 沒有文章 is not an entry.
  ASSERT_EQ(list->entries.size(), 5u);
  // The date keeps its leading space, so it is five characters wide in each month.
  EXPECT_EQ(list->entries[0].date, " 1/05");
  EXPECT_EQ(list->entries[0].title, "[食記] 一月");
  EXPECT_EQ(title_with_mark(list->entries[1], "[轉錄] 好文"), "Fw: [轉錄] 好文");
  EXPECT_EQ(list->entries[2].number, 12345);
  // One space before the tag is enough, and the … of a shortened title stays.
  EXPECT_EQ(split_board_tag(list->entries[2].title)->title, "[問題] 這是一個非常非常非常長的標題…");
  EXPECT_TRUE(list->entries[3].under_cursor);
  // The cursor sign stands right against a six-digit number and must not spoil it.
  EXPECT_EQ(list->entries[3].number, 100000);
  // For a deleted article this column has only a dash; the author's name is in the title, here
  // [dave].
  EXPECT_EQ(list->entries[3].author, "-");
  EXPECT_EQ(list->entries[4].number, 0);  // pinned
}

TEST(ListScreen, SplitsTheBoardTagOnlyWhenThereIsOne) {
  // No untagged value means that no split is expected. Only parentheses at the end count, so (有括號)
  // stays in its title, and empty ones are no tag. A title that is nothing but a tag leaves an
  // empty string.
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
    // Without a tag there is nothing more to compare.
    if (!tagged) continue;
    EXPECT_EQ(tagged->title, *e.untagged);
    EXPECT_EQ(tagged->board, *e.board);
  }
}

}  // namespace
