// Reading one article in the reader: its first page, whose header gives the
// author with nickname and the full title, and its origin line, which gives
// the IP. An article is checked against its list entry, so that a reader that
// met another article than the entry's can never be taken for it.
//
// A long article costs at most three requests: its first page, its last page,
// and, when the origin line is on neither, a search backwards from the end for
// "※ 發信站:", which shows the line found at the top of the screen.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "client/bbs_client.h"
#include "client/link/bbs_link.h"
#include "client/ptt/article_screen.h"
#include "client/ptt/list_screen.h"

// An ALLPOST entry's title and the board its tag names ("" without a tag).
struct list_title {
  std::string title;  // without the board tag; a cut title keeps its "…"
  std::string board;
};
list_title split_entry_title(const list_entry& entry);

// Whether a scan of `board` ("" for every board) opens `entry`: the reader
// opens neither a deleted entry nor a locked article, and another board's
// entry is no record of the board's.
bool opens_article(const list_entry& entry, std::string_view board);

// The article's title as the report shows it: a reply's "Re: " becomes "R: ",
// which is how the list marks replies.
std::string title_in_list_form(std::string_view title);

// What the first page shows of an article, to tell it from the one before:
// author, title and time (to the second) together name one article.
std::string header_rows(const screen& s);

// The reader shows an article's first page, whole.
bool shows_first_page(const screen& s);

// What opening an entry leads to, whole: its first page, the notice of an
// article without content, or an animation's question.
bool shows_opened_entry(const screen& s);

// Reading the article open in the reader: its first page, and its origin line
// wherever it is. Shows the text as plain text, for the rest of the
// connection, once a page moves the cursor: such a page can draw a forged
// header or origin line anywhere.
class article_reader {
 public:
  article_reader(bbs_link& link, std::chrono::milliseconds wait) : link_(link), wait_(wait) {}

  // The reader stands on the open article's last page.
  bool at_end() const { return at_end_; }
  bool plain() const { return plain_; }

  // The article's record from its first page, on screen, checked against
  // the list's entry for it, with the IP of its origin line. Throws
  // interrupted_by_user when the article is another than the entry's.
  post_record read(const list_entry& shown);

  // What an article's first page tells of it, beside its list entry.
  static post_record first_page_record(const article_page& first, const list_entry& shown);
  // Whether the record read is the entry's article: its author, and a title
  // that the list's (perhaps cut) title begins.
  static bool is_entry(const post_record& record, const list_entry& shown);

  // A first page read without read(): the origin is on it when it is the
  // last page and shows the text as it is.
  bool complete(const article_page& first) const { return first.at_end && (plain_ || !first.moves_cursor); }
  // The article whose first page is `first` was opened without read().
  void opened(const article_page& first) { at_end_ = first.at_end; }

  // The origin of the article whose last page is on screen: on it, or else
  // found by searching backwards from its top.
  std::optional<std::string> origin_from_last_page();

 private:
  article_page as_plain_text();
  article_page read_page();
  std::optional<std::string> find_origin(const article_page& first);

  bbs_link& link_;
  std::chrono::milliseconds wait_;
  bool at_end_ = false;
  bool plain_ = false;
};

// On a list whose cursor is on `shown`: opens it, reads its record as the scan
// does (the author with nickname and the title from its header, checked
// against `shown`; the IP from its origin line), and goes back to the list.
post_record read_article_under_cursor(bbs_link& link, const list_entry& shown, std::chrono::milliseconds wait);
