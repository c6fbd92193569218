// How an article whose ALLPOST copy has lost its content was deleted, if it
// was: first the copy's code is looked up on its board, which may still have
// the article (a crosspost, on a server whose ALLPOST keeps no file for one,
// or a copy whose file was cleaned away): then it is read there. Otherwise the
// original board keeps a deleted article's line with author "-" and the title
// "(本文已被刪除) [author]" when the author deleted it, "(本文已被刪除) <author>"
// (or a moderator's own reason naming <author>) when a moderator did; the date
// stays. The lines of one author and day are matched in order with the copies
// of that author and day. Where the counts differ (a line is gone, a reason
// names nobody), which copy is which cannot be told: UNKNOWN.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "client/link/bbs_link.h"
#include "client/ptt/article_scan.h"
#include "client/ptt/list_screen.h"

struct deleted_line {
  std::string date;  // as the list shows it
  std::string author;
  data_type::post_delete_status by = data_type::post_delete_status::UNKNOWN;
};

// A deleted article's line, or none when the entry is not one.
std::optional<deleted_line> read_deleted_line(const list_entry& entry);

// Sets the record of every `content_gone` entry: read on its board where that
// still has it, else its delete status from the lines of that board. Leaves
// the link wherever that took it.
void resolve_deletions(bbs_link& link, std::vector<scanned_entry>& entries, std::chrono::milliseconds wait);

// Sets the statuses of `copies` (one board's copies without content, in index
// order) from `lines` (that board's deleted lines, oldest first).
void match_deleted_lines(const std::vector<scanned_entry*>& copies, const std::vector<deleted_line>& lines);
