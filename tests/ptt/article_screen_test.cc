/*
 * Checks how an article screen is read into page numbers, header fields and the origin address.
 * Recorded sessions supply real screens by snapshot name, and screen_of draws the awkward ones.
 * Author, title, board and address are optional in the result, because a long article has its
 * header on the first page and its origin line at the end.
 */
#include "client/ptt/article_screen.h"

#include <gtest/gtest.h>

#include "client/ptt/article_scan.h"
#include "tests/link/recording.h"
#include "tests/ptt/screen_text.h"

namespace {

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
  // The loop checks what both recordings share; the exact texts are those of this one.
  auto page = read_article_page(screen_after("bcdef_allpost_search_jump_query_read", "after Enter = read"));
  EXPECT_EQ(*page->author, "tester (測試者)");
  EXPECT_EQ(*page->title, "[食記] 12月07日的午餐");
  EXPECT_EQ(*page->ip, "1.2.3.4");
}

TEST(ArticleScreen, FindsTheOriginLineOnTheLastPageOfALongArticle) {
  const std::string name = "f2_long_article_footer_and_stale_allpost_entry";
  auto first = read_article_page(screen_after(name, "after Enter = read"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->page, 1);
  EXPECT_GT(first->pages, 1);
  EXPECT_FALSE(first->at_end);
  // The origin line closes the article, so a first page of several has no address yet.
  EXPECT_FALSE(first->ip);
  EXPECT_TRUE(first->author);

  auto last = read_article_page(screen_after(name, "after PgDn again"));
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->at_end);
  EXPECT_EQ(last->page, last->pages);
  EXPECT_FALSE(last->author);  // the header is on the first page only
  EXPECT_TRUE(last->ip);
}

TEST(ArticleScreen, KnowsACopyWithoutContent) {
  const std::string name = "f2_long_article_footer_and_stale_allpost_entry";
  screen gone = screen_after(name, "after Enter = try to read it");
  EXPECT_TRUE(shows_article_without_content(gone));
  // Such a screen must give no page at all, so that it is not taken for an article with empty
  // fields.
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
  // "Re: " shortens to "R: ", the form title_with_mark gives a reply in the list, so titles from
  // the two screens can be compared.
  EXPECT_EQ(title_in_list_form(*page->title), "R: [問卦] 有沒有標題的八卦");
  EXPECT_EQ(*page->ip, "1.2.3.4");
}

// The input is what follows 來自: on the origin line, leading space included. Blank input gives an
// empty string.
TEST(ArticleScreen, OriginAddressDropsTheCountry) {
  EXPECT_EQ(origin_address(" 1.2.3.4"), "1.2.3.4");
  EXPECT_EQ(origin_address(" 1.2.3.4 (臺灣)"), "1.2.3.4");
  EXPECT_EQ(origin_address(" 2001:db8::1 (美國)"), "2001:db8::1");
  EXPECT_EQ(origin_address("   "), "");
}

}  // namespace
