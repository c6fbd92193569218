// The entries of a search's results list, read off whole pages of it: a page
// read answers for every entry it shows, and the pages that the next
// questions may need are asked for ahead, several jumps in flight at once
// (bbs_link::send_ahead), each page still judged whole and in order. A jump
// to an entry on the page shown only moves the cursor; off it, the list puts
// the entry 10 rows below the top (read.c cursor_pos), so which entries each
// jump will show is known before its page comes. A page that shows other
// entries than foreseen costs a request later, never a wrong entry: only
// pages that came are read.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "client/link/bbs_link.h"
#include "client/ptt/list_screen.h"

class result_pages {
 public:
  // Nothing read, nothing in flight: for a new search, or a new link.
  void forget();
  // What `list`, a page of the results, shows.
  void keep(const board_list& list);
  // Asks ahead for pages that show those of `indexes` (the likeliest first;
  // those outside 1..`newest` are passed over) that no page read or asked for
  // shows, while fewer than `window` requests are in flight. The link must
  // show the results list, or be on its way there with the requests before.
  void ask_ahead(bbs_link& link, const std::vector<std::int64_t>& indexes, std::int64_t newest, int window);
  // Entry `index` (1..`newest`): from a page read, or one in flight (their
  // pages taken in order), or else its own page. A page that comes out of
  // step (another user's message, say) has what is still in flight drained;
  // when the link then no longer shows the results, throws
  // interrupted_by_user, and the search must be opened again.
  list_entry entry(bbs_link& link, std::int64_t index, std::int64_t newest, std::chrono::milliseconds wait);
  // Takes the pages still in flight (drained, when one comes out of step):
  // the link then shows the last.
  void settle(bbs_link& link, std::chrono::milliseconds wait);

 private:
  struct page_asked {
    std::int64_t target;  // the entry jumped to
    std::int64_t top;     // the first entry its page will show
  };
  const list_entry* find(std::int64_t index) const;
  bool foreseen(std::int64_t index) const;  // on a page read or in flight
  // Takes the oldest page in flight; false, with the rest drained, when it
  // came out of step.
  bool take(bbs_link& link, std::chrono::milliseconds wait);

  std::map<std::int64_t, list_entry> read_;
  std::deque<page_asked> flying_;
  // The top of the page that the list shows once the requests in flight are
  // done; 0 when not known.
  std::int64_t top_ = 0;
  std::int64_t newest_ = 0;
};
