// How an article whose ALLPOST copy has lost its content was deleted, if it
// was. First the copy's code is looked up on its board, which may still have
// the article (a crosspost, on a server whose ALLPOST keeps no file for one,
// or a copy whose file was cleaned away): then it is read there. Otherwise the
// board's list tells, where it still has the article's line: its pages are
// read back to the copies' first day, and its lines matched to the search's
// results (see entry_matching.h).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "client/link/bbs_link.h"
#include "client/ptt/scanned_entry.h"
#include "client/ptt/list_screen.h"

struct deleted_line {
  std::string date;  // as the list shows it
  std::string author;
  data_type::post_delete_status by = data_type::post_delete_status::UNKNOWN;
};

// A deleted line that names its article's author ("(本文已被刪除) [author]",
// "… <author>"), as ALLPOST shows a copy it deleted itself; none when the
// entry is not one, or names nobody.
std::optional<deleted_line> read_deleted_line(const list_entry& entry);

// Sets the record of every `content_gone` entry: read on its board where that
// still has it, else its delete status from the lines of that board. Leaves
// the link wherever that took it.
// The board's pages are read with up to `window` requests in flight.
void resolve_deletions(bbs_link& link, std::vector<scanned_entry>& entries, int window, std::chrono::milliseconds wait);
