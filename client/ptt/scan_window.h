// The scan's requests sent ahead, where the link is slow: the list's pages
// read ahead, then rows of articles opened one after the other, their keys in
// flight before the screens of the ones before came, each screen still judged
// whole and in order (bbs_link::send_ahead, next_frame). At the first screen
// out of step, what is in flight is drained and the link brought back to the
// results list, from where the scan reads the next entry alone. The rest of
// the run sends ahead the same way: a row of screens (request_row in
// session_events.h) and the day search's pages (result_pages.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "client/bbs_client.h"
#include "client/link/bbs_link.h"
#include "client/ptt/article_reader.h"
#include "client/ptt/article_scan.h"
#include "client/ptt/list_screen.h"

// Where the scan stands: on the results list, in the reader, or on a box over
// the list that waits for a key (the code of a copy without content).
struct scan_position {
  enum class place { list, article, info_box };
  place at = place::list;
  board_list list;        // the results page read last
  std::int64_t open = 0;  // the entry open in the reader or its box
  std::string header;     // the open article's header rows, to know it again
};

// The keys that leave the reader or the box for the list.
std::string keys_to_list(const scan_position& position);

// The keys that open entry `index` from `position`; `at_end`: the reader is
// on the open article's last page.
std::string keys_to_open(const scan_position& position, bool at_end, std::int64_t index);

// An article read in a row: its first page, and what its last page told.
struct article_read {
  list_entry shown;
  article_page page;
  post_record record;
  std::string header;  // its header rows, to know it again
  bool origin_known = false;
};

class scan_window {
 public:
  // `board` is the board scanned ("" for every board); the scan's position
  // and reader are shared with it.
  scan_window(bbs_link& link, std::string_view board, const scan_settings& settings, scan_position& position,
              article_reader& reader);

  int size() const { return size_; }

  // The list's pages from `next` to `last`, their jumps sent ahead. A page
  // out of step ends it.
  void read_list_ahead(std::int64_t next, std::int64_t last);
  // Entry `index` from the pages read ahead, or from the page read last.
  const list_entry* listed(std::int64_t index) const;

  // Articles from entry `start` on (at most to `last`) opened one after the
  // other, their keys sent ahead, while the entries to open follow one
  // another. Their origin is known where `origin_known` is set or the
  // reader finds their first page complete; else it is to be read alone.
  struct row {
    std::vector<article_read> read;  // in order, from `start`
    // The entry after them is read alone: a frame came out of step, or
    // nothing went out.
    bool next_alone = false;
  };
  row read_in_a_row(std::int64_t start, std::int64_t last);

 private:
  void resynchronise(const std::string& what, bool tell = true);

  bbs_link& link_;
  std::string board_;
  std::chrono::milliseconds wait_;
  int size_;
  const std::function<void(std::string_view)>& log_;
  scan_position& position_;
  article_reader& reader_;
  // The entries from `listed_from_` on, read ahead from the list's pages.
  std::vector<list_entry> listed_;
  std::int64_t listed_from_ = 0;
};
