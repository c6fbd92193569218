/*
 * Checks how a drawn terminal screen is turned into facts about an article: page numbers, header
 * fields, origin address and the special screens around it. The screens come from named session
 * captures through screen_after, from rows typed in place through screen_of, or from raw bytes fed
 * to a terminal. They mostly go to read_article_page, whose result is empty when the screen is not
 * an article page. Page numbers come from the bottom status row, while author, title and address
 * are optional because a given page may not show them.
 */
#include "client/ptt/article_screen.h"

#include <gtest/gtest.h>

#include "client/ptt/article_reader.h"
#include "tests/client/link/recording.h"
#include "tests/client/ptt/screen_text.h"

namespace {

// The loop checks only what both captures share, since their authors, titles and addresses may
// differ; exact values are compared afterwards for the first capture alone.
TEST(ArticleScreen, ReadsAOnePageArticleInBothEncodings) {
  for (auto [name, snapshot] : {std::pair{"bcdef_allpost_search_jump_query_read", "after Enter = read"},
                                std::pair{"bcdef_utf8_port8824", "after read"}}) {
    SCOPED_TRACE(name);
    auto page = read_article_page(screen_after(name, snapshot));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->page, 1);
    EXPECT_EQ(page->pages, 1);
    EXPECT_TRUE(page->at_end);
    ASSERT_TRUE(page->author);
    EXPECT_NE(page->author->find(" ("), std::string::npos);  // "ID (nickname)"
    EXPECT_EQ(page->board, "Food");
    ASSERT_TRUE(page->title);
    EXPECT_TRUE(page->ip.has_value());
  }
  // The loop has already asserted that this same snapshot yields a page, an author and a title, so
  // they are dereferenced without another check.
  auto page = read_article_page(screen_after("bcdef_allpost_search_jump_query_read", "after Enter = read"));
  EXPECT_EQ(*page->author, "tester (測試者)");
  EXPECT_EQ(*page->title, "[食記] 12月07日的午餐");
  EXPECT_EQ(*page->ip, "1.2.3.4");
}

// Header and origin line sit at opposite ends of a long article, so a caller has to combine pages:
// the first gives the author but no address, the last gives the address but no author.
TEST(ArticleScreen, FindsTheOriginLineOnTheLastPageOfALongArticle) {
  const std::string name = "f2_long_article_footer_and_stale_allpost_entry";
  auto first = read_article_page(screen_after(name, "after Enter = read"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->page, 1);
  EXPECT_GT(first->pages, 1);
  EXPECT_FALSE(first->at_end);
  EXPECT_FALSE(first->ip);
  EXPECT_TRUE(first->author);

  auto last = read_article_page(screen_after(name, "after PgDn again"));
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->at_end);
  EXPECT_EQ(last->page, last->pages);
  EXPECT_FALSE(last->author);  // the header is on the first page only
  EXPECT_TRUE(last->ip);
}

// The two readers must disagree on this screen: the notice is recognised and no page comes back.
// The last check guards the other direction, so that a normal article is not taken for an empty
// copy.
TEST(ArticleScreen, KnowsACopyWithoutContent) {
  const std::string name = "f2_long_article_footer_and_stale_allpost_entry";
  screen gone = screen_after(name, "after Enter = try to read it");
  EXPECT_TRUE(shows_article_without_content(gone));
  EXPECT_FALSE(read_article_page(gone));
  EXPECT_FALSE(shows_article_without_content(screen_after(name, "after Enter = read")));
}

TEST(ArticleScreen, TakesTheLowestOriginLineAndReadsHeadersWithLongNames) {
  screen s = screen_of({
      " 作者  averylongid1 (有 看板 兩字的暱稱)                      看板  Gossiping",
      " 標題  Re: [問卦] 有沒有標題的八卦",
      " 時間  Mon Dec 14 21:45:10 2026",
      "───────────────────────────────────────",
      "",
      ": ※ 發信站: 批踢踢實業坊(ptt.cc), 來自: 9.9.9.9",
      "--",
      "※ 發信站: 批踢踢實業坊(ptt.cc), 來自: 1.2.3.4 (臺灣)",
      "※ 文章網址: https://www.ptt.cc/bbs/Gossiping/M.1.A.2.html",
      "推 someone: 推",
      "", "", "", "", "", "", "", "", "", "", "", "", "",
      "  瀏覽 第 1/1 頁 (100%)  目前顯示: 第 01~10 行  (y)回應(X%)推文(h)說明(←)離開",
  });
  auto page = read_article_page(s);
  ASSERT_TRUE(page);
  EXPECT_EQ(*page->author, "averylongid1 (有 看板 兩字的暱稱)");
  EXPECT_EQ(*page->board, "Gossiping");
  EXPECT_EQ(*page->title, "Re: [問卦] 有沒有標題的八卦");
  // The list form shortens the reply prefix from "Re:" to "R:" and leaves the rest of the title
  // alone.
  EXPECT_EQ(title_in_list_form(*page->title), "R: [問卦] 有沒有標題的八卦");
  EXPECT_EQ(*page->ip, "1.2.3.4");
}

// The status line, the last row drawn, in each form the reader gives it.
TEST(ArticleScreen, ReadsTheStatusLineInEveryForm) {
  struct example {
    const char* line;
    // A pages value of 0 means the status line gives no total. The end must then come from the
    // percentage: 第 47 頁 (100%) is at the end although 47 and 0 differ.
    int page, pages;
    bool at_end, moves;
    // Empty when a warning takes the place of the 第 01~22 行 range, so there is no line number to
    // read.
    std::optional<int> first_line;
  } examples[] = {
      {"  瀏覽 第 1/3 頁 ( 44%)  目前顯示: 第 01~22 行  (y)回應(X%)推文(h)說明(←)離開", 1, 3, false, false, 1},
      {"  瀏覽 第 3/3 頁 (100%)  目前顯示: 第 26~48 行  (y)回應(X%)推文(h)說明(←)離開", 3, 3, true, false, 26},
      // 64 KB and more: the reader does not count the pages ahead.
      {"  瀏覽 第 1 頁 (  3%)  目前顯示: 第 01~22 行  (y)回應(X%)推文(h)說明(←)離開", 1, 0, false, false, 1},
      {"  瀏覽 第 47 頁 (100%)  目前顯示: 第 1036~1058 行  (y)回應(X%)推文(h)說明", 47, 0, true, false, 1036},
      {"  瀏覽 第 2/5 頁 ( 40%)  ▲此頁內容含移位碼,可能會顯示偽造的系統訊息  (h)說明", 2, 5, false, true,
       std::nullopt},
      // "\x1b*s" in the text shows the reader's own ID: a warning, and no move.
      {"  瀏覽 第 1/1 頁 (100%)  ▲此頁內容會依閱讀者不同,原文未必有您的資料  (h)說明", 1, 1, true, false,
       std::nullopt},
  };
  for (const example& e : examples) {
    SCOPED_TRACE(e.line);
    // Twenty-three blank rows push the status line down to row 24, the bottom of the screen.
    std::vector<std::string> rows(23);
    rows.push_back(e.line);
    auto page = read_article_page(screen_of(rows));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->page, e.page);
    EXPECT_EQ(page->pages, e.pages);
    EXPECT_EQ(page->at_end, e.at_end);
    EXPECT_EQ(page->moves_cursor, e.moves);
    EXPECT_EQ(page->first_line, e.first_line);
  }
  // The question and the playback notice also sit on the bottom row, but neither is a status line.
  // The question must give no page, and each has its own test function.
  std::vector<std::string> movie(23);
  movie.push_back(" ★ 這份文件是可播放的文字動畫，要開始播放嗎？ [Y/n]");
  EXPECT_FALSE(read_article_page(screen_of(movie)));
  EXPECT_TRUE(asks_to_play_movie(screen_of(movie)));
  movie.back() = " >>> 動畫播放中... 可按 q, Ctrl-C 或其它任意鍵停止";
  EXPECT_TRUE(plays_movie(screen_of(movie)));
}

// The article's own address is on the lowest origin line, or for a crosspost
// on the forwarder's line under it; pushes, edit notes and lines quoted or
// typed into the text above do not count.
TEST(ArticleScreen, TakesTheArticlesOwnAddress) {
  struct example {
    const char* name;
    std::vector<std::string> rows;
    // Empty means that no address may be reported, even if the rows contain something that looks
    // like one.
    std::optional<std::string> ip;
  } examples[] = {
      {"a crosspost: the forwarder's, the country dropped",
       {"※ 發信站: 批踢踢實業坊(ptt.cc), 來自: 1.1.1.1 (臺灣)", "※ 文章網址: https://www.ptt.cc/bbs/Food/M.1.A.2.html",
        "", "※ 發信站: 批踢踢實業坊(ptt.cc)", "※ 轉錄者: fwder (2.2.2.2 臺灣), 12/14/2026 12:00:00",
        "推 someone: 推                                            12/14 12:01"},
       "2.2.2.2"},
      {"a crosspost on the kit's server: no country",
       {"※ 發信站: 批踢踢實業坊(ptt.cc), 來自: 1.1.1.1", "", "※ 發信站: 批踢踢實業坊(ptt.cc)",
        "※ 轉錄者: fwder (127.0.0.1), 12/14/2026 12:00:00"},
       "127.0.0.1"},
      {"an edit note and pushes with addresses below the origin line",
       {"--", "※ 發信站: 批踢踢實業坊(ptt.cc), 來自: 3.3.3.3 (臺灣)", "※ 編輯: author (4.4.4.4 臺灣), 12/14/2026 13:00:00",
        "推 pusher: 好文                               5.5.5.5 12/14 13:01", "→ author: 謝謝               6.6.6.6 12/14 13:02"},
       "3.3.3.3"},
      {"the author's own origin line typed into the text, then the real one",
       {"※ 發信站: 批踢踢實業坊(ptt.cc), 來自: 7.7.7.7", "後面還有內文", "--", "※ 發信站: 批踢踢實業坊(ptt.cc), 來自: 8.8.8.8"},
       "8.8.8.8"},
      {"a quoted origin line only", {": ※ 發信站: 批踢踢實業坊(ptt.cc), 來自: 9.9.9.9", "推 a: ※ 發信站: 來自: 9.9.9.8"},
       std::nullopt},
      {"a crosspost's origin line whose forwarder line is on the next page", {"※ 發信站: 批踢踢實業坊(ptt.cc)"},
       std::nullopt},
  };
  for (const example& e : examples) {
    SCOPED_TRACE(e.name);
    std::vector<std::string> rows = e.rows;
    // Pads the short examples with blank rows so that the status line lands on row 24, as in the
    // status line test.
    rows.resize(23);
    rows.push_back("  瀏覽 第 2/2 頁 (100%)  目前顯示: 第 20~42 行  (y)回應(X%)推文(h)說明(←)離開");
    auto page = read_article_page(screen_of(rows));
    ASSERT_TRUE(page);
    // Compares the optionals themselves, so an address found where none is expected fails as well
    // as a wrong one.
    EXPECT_EQ(page->ip, e.ip);
  }
}

// An origin line too long for the screen (an IPv6 address and a country)
// wraps: the reader ends the row with a bold "\\" and goes on below.
TEST(ArticleScreen, ReadsAWrappedOriginLine) {
  // Raw bytes are used here because the case depends on a bold character in an exact column, which
  // plain rows of text do not express.
  terminal term(text_encoding::utf8);
  std::string reply;
  // 39 columns of origin line and 39 of address fill the row to column 77.
  std::string bytes = "\x1b[H\x1b[2J\x1b[5;1H※ 發信站: 批踢踢實業坊(ptt.cc), 來自: 2001:0db8:85a3:0000:0000:8a2e:0370:7334";
  bytes += "\x1b[0;1;37m\\\x1b[m\x1b[6;1H (美國)";
  bytes += "\x1b[24;1H  瀏覽 第 1/1 頁 (100%)  目前顯示: 第 01~06 行";
  term.receive(bytes, reply);
  // Confirms the setup before the reader is tried. Cells count from 0, so the escape code's row 5
  // is index 4, and the 78 columns of text fill 0 to 77, leaving the backslash at 78.
  ASSERT_EQ(term.view().at(4, 78).ch, U'\\');
  auto page = read_article_page(term.view());
  ASSERT_TRUE(page);
  // Neither the wrap mark nor the country on the next row may end up in the address.
  EXPECT_EQ(page->ip, "2001:0db8:85a3:0000:0000:8a2e:0370:7334");
}

// Shown as plain text (for a page that moves the cursor), the header is the
// file's own lines.
TEST(ArticleScreen, ReadsTheHeaderAsPlainText) {
  // Here the labels end in a colon and the board follows the author after one space, without the
  // padding of the drawn header. The nickname again contains 看板, this time without a colon, so
  // only the later 看板: may start the board.
  std::vector<std::string> rows = {"作者: averylongid1 (有 看板 兩字的暱稱) 看板: Gossiping", "標題: Re: [問卦] 標題",
                                   "時間: Mon Dec 14 21:45:10 2026", "", "內文"};
  rows.resize(23);
  rows.push_back("  瀏覽 第 1/1 頁 (100%)  目前顯示: 第 01~05 行");
  auto page = read_article_page(screen_of(rows));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->author, "averylongid1 (有 看板 兩字的暱稱)");
  EXPECT_EQ(page->board, "Gossiping");
  EXPECT_EQ(page->title, "Re: [問卦] 標題");
}

// The input is what follows the 來自: label, leading space included. The result stops before the
// country, keeps the colons of an IPv6 address, and is an empty string for blank input.
TEST(ArticleScreen, OriginAddressDropsTheCountry) {
  EXPECT_EQ(origin_address(" 1.2.3.4"), "1.2.3.4");
  EXPECT_EQ(origin_address(" 1.2.3.4 (臺灣)"), "1.2.3.4");
  EXPECT_EQ(origin_address(" 2001:db8::1 (美國)"), "2001:db8::1");
  EXPECT_EQ(origin_address("   "), "");
}

}  // namespace
