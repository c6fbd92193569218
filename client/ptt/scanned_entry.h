// What every part of the scan shares: an entry as read, and how a scan goes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "client/bbs_client.h"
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
