// Posting an article: the board's post command, the category and title
// prompts, the editor, and the save menu.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/link/bbs_link.h"
#include "client/ptt/list_screen.h"

// The service's limits on what the editor takes (counted as it stores text,
// every non-ASCII character two bytes).
inline constexpr std::size_t max_title_length = 46;  // the title prompt's width
inline constexpr std::size_t max_line_length = 510;  // longer lines are wrapped
inline constexpr std::size_t max_lines = 2000;       // the editor stops at 2048

// The text's lines (split at CR LF or LF; a last line end adds no line), or the
// reason why the editor cannot take the title and text whole.
struct article_text {
  std::vector<std::string> lines;
  std::optional<std::string> refusal;
};
article_text check_article(std::string_view title, std::string_view content);

// The editor's status line ("║插入│aipr║  4:  7"): the cursor's line, and
// whether its modes are the plain ones (insert, no auto-indent, no phonetic
// or raw input) under which typed text stays exactly as typed.
struct editor_status {
  int line = 0;
  bool plain_modes = false;
};
std::optional<editor_status> read_editor_status(const screen& s);

// Posts from the main menu as `account_id`: no category, no signature. Throws
// bbs_error before anything is saved when the editor cannot take the text
// whole, and quoting the service when the article does not appear on the board.
// Ctrl-C leaves the session where it was, in the editor perhaps:
// go_to_main_menu abandons an article from there.
// What one post has got to, kept across a lost connection: a post whose save
// key was sent may be on the board, and must not be made twice.
struct post_attempt {
  std::optional<std::int64_t> newest_before;  // the board's newest entry before the first try
  bool save_sent = false;
  // Entries of the same title that the board's list showed before the first
  // try, pinned ones aside: read off the page that gave newest_before.
  std::vector<list_entry> same_title;
};
// With a `window` over 1, keys that need no answer in between go out in rows
// (see request_row): into the board and on to the title prompt; the text and
// the save menu; past the confirmation to the list's newest entries.
void post_article(bbs_link& link, std::string_view board, std::string_view account_id, std::string_view title,
                  std::string_view content, std::chrono::milliseconds wait, post_attempt& attempt, int window = 1);

// On a board's list: whether an entry after `newest_before` is `account_id`'s
// article titled `title`. Moves the cursor to the newest entry.
bool find_new_article(bbs_link& link, std::int64_t newest_before, std::string_view account_id,
                      std::string_view title, std::chrono::milliseconds wait);
