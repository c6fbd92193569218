// Reading a stretch of a search's results article by article. Each list page is
// read once; each article is opened in turn (the reader's "next" key goes
// straight to the following result), its header gives the author with nickname
// and the full title, its origin line the IP. An article is checked against its
// list entry, so that the scan can never drift from the index it reports.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/bbs_client.h"
#include "client/link/bbs_link.h"

struct scanned_entry {
  std::int64_t index = 0;
  post_record record;
  // The ALLPOST copy has no content: its original was deleted, and how is told
  // by the original board (see deleted_entries.h).
  bool content_gone = false;
  std::string board;  // the original board, from the title's "(Board)" tag
};

// Called after each entry read, with the count read and the count to read.
using scan_progress_fn = std::function<void(std::int64_t done, std::int64_t total)>;

// Reads entries `first` to `last` (1 <= first <= last <= the newest result) of
// the search results that the link shows, into `entries`, one entry each, in
// order. Entries already there count as read: a scan cut short goes on at the
// first entry it lacks. Leaves the link on the results list. Throws bbs_error
// when an entry cannot be read (link_lost when the link is).
void scan_articles(bbs_link& link, std::int64_t first, std::int64_t last, std::chrono::milliseconds wait,
                   const scan_progress_fn& progress, std::vector<scanned_entry>& entries);

// The article's title as the report shows it: a reply's "Re: " becomes "R: ",
// which is how the list marks replies.
std::string title_in_list_form(std::string_view title);
