// Reading an article off the reader's screen. Its first page starts with a
// header box (" 作者 ", " 標題 ", " 時間 ", the board floating right on the
// author's row) and a line of "─"; every page ends with the status line,
// drawn last: "瀏覽 第 P/N 頁 (NN%)", or "瀏覽 第 P 頁 (NN%)" for an article
// too long for the reader to count its pages ahead (64 KB and more).
//
// The article's own address is on its origin line, "※ 發信站: …, 來自: IP",
// which closes its text; for a crosspost it is the forwarder's, on the line
// "※ 轉錄者: ID (IP country), date" under a "※ 發信站:" line without one,
// while the original's origin line stays inside the text above. Pushes and
// edit notes ("※ 編輯: …") follow. So the lowest of these lines counts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "client/link/screen.h"

struct article_page {
  int page = 0;
  int pages = 0;        // 0 when the reader does not know it yet
  bool at_end = false;  // the last line is on screen (100%)
  // The reader warns that the text moves the cursor on this page ("此頁內容含
  // 移位碼"): what the screen shows may be drawn anywhere, a forged header or
  // origin line included. Read such a page as plain text instead.
  bool moves_cursor = false;
  // The number of the first line shown ("目前顯示: 第 NN~MM 行"), when the
  // status line shows it.
  std::optional<int> first_line;
  // From the header box (or, as plain text, the header lines), on the first
  // page only.
  std::optional<std::string> author;  // "ID (nickname)"
  std::optional<std::string> title;
  std::optional<std::string> board;
  // From the lowest origin or forwarder line on this page, when there is one.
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

// An article that is a text animation: on its first page the reader asks
// "這份文件是可播放的文字動畫，要開始播放嗎？ [Y/n]" instead of its status
// line, and any key but n, q or an arrow up or left plays it.
bool asks_to_play_movie(const screen& s);
// An animation playing (a board's animated welcome note plays by itself); q
// stops it.
bool plays_movie(const screen& s);
