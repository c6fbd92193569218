// Reading a stretch of a search's results entry by entry. Each list page is
// read once; each article is opened in turn (the reader's "next" key goes
// straight to the following result) and read by article_reader.h, which
// checks it against its list entry, so that the scan can never drift from the
// index it reports. Where the link is slow, the requests go out several at
// once (scan_window.h).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "client/link/bbs_link.h"
#include "client/ptt/scanned_entry.h"

// Reads entries `first` to `last` (1 <= first <= last <= the newest result) of
// the search results that the link shows, into `entries`, one entry each, in
// order; `board` is the board searched for ("" to take every result). Entries
// already there count as read: a scan cut short goes on at the first entry it
// lacks, after checking that the last one read is still the same entry at the
// same number. Leaves the link on the results list. Throws bbs_error when an
// entry cannot be read or the numbering changed (link_lost when the link is).
void scan_articles(bbs_link& link, std::string_view board, std::int64_t first, std::int64_t last,
                   const scan_settings& settings, std::vector<scanned_entry>& entries);
