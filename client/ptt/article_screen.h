// Reading an article off the reader's screen. Its first page starts with a
// header box (" 作者 ", " 標題 ", " 時間 ", the board floating right on the
// author's row) and a line of "─"; every page ends with the status line
// "瀏覽 第 P/N 頁 (NN%)". The origin line "※ 發信站: …, 來自: IP" closes
// the article's own text; pushes and edit notes may follow it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "client/link/screen.h"

struct article_page {
  int page = 0;
  int pages = 0;
  bool at_end = false;  // the last line is on screen (100%)
  // From the header box, on the first page only.
  std::optional<std::string> author;  // "ID (nickname)"
  std::optional<std::string> title;
  std::optional<std::string> board;
  // From the lowest origin line on this page, when there is one.
  std::optional<std::string> ip;
};

// The reader's page, or none when the screen shows something else. Only a whole
// page counts: the status line is the last row drawn.
std::optional<article_page> read_article_page(const screen& s);

// The address in an origin line's text after "來自:", without the country that
// the public service adds ("1.2.3.4 (臺灣)" gives "1.2.3.4").
std::string origin_address(std::string_view after_from);

// The reader's notice for an entry whose file is gone (a deleted original's
// ALLPOST copy): "◆ 此文章無內容" over "[按任意鍵繼續]".
bool shows_article_without_content(const screen& s);
