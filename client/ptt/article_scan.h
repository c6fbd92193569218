// Reading a stretch of a search's results entry by entry. Each list page is
// read once; each article is opened in turn (the reader's "next" key goes
// straight to the following result) and read by article_reader.h, which
// checks it against its list entry, so that the scan can never drift from the
// index it reports. Where the link is slow, the requests go out several at
// once (scan_window.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/bbs_client.h"
#include "client/link/bbs_link.h"
#include "client/ptt/list_screen.h"

struct scanned_entry {
  std::int64_t index = 0;
  post_record record;
  // The ALLPOST copy has no content: its original was deleted, and how is told
  // by the original board (see deleted_entries.h).
  bool content_gone = false;
  // Another board's article, which the search found too: its title holds the
  // text searched for, but its tag names another board. It is no record of
  // the board's, and is not opened.
  bool other_board = false;
  std::string board;  // the original board, from the title's "(Board)" tag
  list_entry shown;   // the entry as the list showed it, to know it again
  // For a copy without content: the article's code ("#1h7sd2eL"), the same on
  // its own board, which may still hold it (a crosspost, whose ALLPOST entry a
  // server without live ALLPOST never gives a file).
  std::string aid;
};

// Called after each entry read, with the count read and the count to read.
using scan_progress_fn = std::function<void(std::int64_t done, std::int64_t total)>;

// How a scan goes.
struct scan_settings {
  std::chrono::milliseconds wait = std::chrono::seconds(20);  // one screen's deadline
  // Requests in flight at once: the keys of the next list pages, and of the
  // next articles in a row, go out before the screens of the earlier ones
  // came, and each screen is still judged whole and in order. 1 waits for
  // each screen.
  int window = 1;
  scan_progress_fn progress;
  // Says why a window of requests fell out of step (another user's message,
  // an article that asks a question or has no content): what was in flight
  // is drained and the scan goes on one request at a time from the first
  // entry not read.
  std::function<void(std::string_view)> log;
};

// How many requests to keep in flight, at most `most`, on a link whose round
// trip is `round_trip`. Requests sent ahead pay where the round trip is long;
// but the service's receive window holds about a kilobyte, some seven of
// them, and more wait for it to open. So the window grows with the round
// trip, and a fast link reads one article at a time (or a few), which more
// requests sent ahead would only slow down.
int window_for_round_trip(std::chrono::milliseconds round_trip, int most);

// Reads entries `first` to `last` (1 <= first <= last <= the newest result) of
// the search results that the link shows, into `entries`, one entry each, in
// order; `board` is the board searched for ("" to take every result). Entries
// already there count as read: a scan cut short goes on at the first entry it
// lacks, after checking that the last one read is still the same entry at the
// same number. Leaves the link on the results list. Throws bbs_error when an
// entry cannot be read or the numbering changed (link_lost when the link is).
void scan_articles(bbs_link& link, std::string_view board, std::int64_t first, std::int64_t last,
                   const scan_settings& settings, std::vector<scanned_entry>& entries);
