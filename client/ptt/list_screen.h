// Reading a board's article list off the screen. Row 0 is the title line,
// row 2 the column header, rows 3 to 22 hold one entry each, row 23 the help
// line " 文章選讀 ", drawn last. An entry's columns: number 0-6
// (right-aligned; pinned entries show "★" instead), read mark 8, push count
// 9-10, date 11-15, author 17-29, mark 30-31 ("□", "R:", "轉", ...), title
// from 33. The cursor is ">" at column 0, or "●" over columns 0-1 for an
// account that chose the old cursor; either may cover the first digits of a
// long number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/link/screen.h"

struct list_entry {
  std::int64_t number = 0;  // 0 for a pinned entry
  bool pinned = false;      // "★": a copy of an older entry, kept below the newest
  bool under_cursor = false;
  std::string date;    // as shown, e.g. "12/14" or " 1/05"
  std::string author;  // account ID, or "-" for a deleted entry
  std::string mark;
  std::string title;   // as shown, without "Re: " (the mark says R:)
};

struct board_list {
  // From the title line's 《board》; empty when the line had no room for it
  // (a short board name beside a long list of moderators), and then
  // `searching` is unknown too.
  std::string board;
  bool searching = false;  // a search's results ("系列") rather than the whole board
  std::vector<list_entry> entries;  // top to bottom

  const list_entry* at_cursor() const;
  const list_entry* find(std::int64_t number) const;
  // The highest number shown, pinned entries aside; 0 when there is none.
  std::int64_t newest_shown() const;
};

inline constexpr int list_first_row = 3;
inline constexpr int list_last_row = 22;

// The entry on `row`, or none when the row holds no entry. A number that the
// cursor covers in part is read as far as it shows (see read_board_list).
std::optional<list_entry> read_list_entry(const screen& s, int row);
// The board list as the screen shows it, or none when it shows something else
// or only part of it: a list counts once its help line, the last row drawn,
// is there (or a message that covers it), or once the server's cursor stands
// where the server leaves it after drawing the list's cursor, which it sends
// last. Entries are numbered one after the other, so the cursor's number is
// taken from its neighbours where the cursor covers part of it.
std::optional<board_list> read_board_list(const screen& s);

// The screen shows a whole list with its cursor on entry `number`: where a
// jump to it, or the way back from its article, lands.
bool list_cursor_on(const screen& s, std::int64_t number);

// The mailbox's list, which PTT opens at login when it holds too many letters.
bool is_mailbox_list(const screen& s);

// An ALLPOST title is the original title padded with spaces and followed by
// "(Board)". Returns the title without the padding and the tag, and the board;
// none when the title carries no tag.
struct tagged_title {
  std::string title;
  std::string board;
};
std::optional<tagged_title> split_board_tag(std::string_view list_title);

// Account IDs and board names are ASCII, and the service takes them in any case.
bool same_name(std::string_view a, std::string_view b);

// The title in the form the list implies: the "R:" mark stands for "Re: ".
// Replies come out as "R: title", which is how the report shows them.
std::string title_with_mark(const list_entry& entry, std::string_view title);
