// The scan's requests sent ahead, where the link is slow: the list's pages,
// then for each entry to open its first page and its last, an origin line
// above the last page searched for, a copy without content's code, all in
// flight before the screens of the ones before came, each screen still judged
// whole and in order (bbs_link::send_ahead, next_frame). Each request kind is
// a row of one table: its keys from wherever the requests before it may have
// left the link, the test that its screen is whole, and what it does with it.
// Keys sent ahead must do the same, or no harm, on every screen the ones
// before may lead to: a first page or a copy's notice "◆ 此文章無內容"
// (which takes the next key and goes back to the list), so no request
// waits for that answer.
//
// At the first screen out of step, what is in flight is drained and the link
// brought back to the results list, from where the scan reads the next entry
// alone. The rest of the run sends ahead the same way: a row of screens
// (request_row in session_events.h) and the day search's pages
// (result_pages.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/bbs_client.h"
#include "client/link/bbs_link.h"
#include "client/link/service_address.h"
#include "client/ptt/scan_place.h"
#include "client/ptt/scanned_entry.h"

// How many requests to keep in flight, at most `most`, on a link whose round
// trip is `round_trip`, carried by `carrier`. Over telnet the server reads a
// TCP socket whose receive window holds about a kilobyte, some seven
// requests, and more wait for it to open: requests sent ahead pay where the
// round trip is long, so the window grows with it, and a fast link reads one
// article at a time (or a few), which more sent ahead would only slow down.
// Behind the service's WebSocket gateway the server reads a unix socket,
// which takes them in as fast as they come: there the window is `most`.
int window_for_round_trip(std::chrono::milliseconds round_trip, int most, service_address::kind carrier);

// An entry opened in a row: its first page and what the requests after it
// told, or a copy without content and its code.
struct article_read {
  list_entry shown;
  article_page page;  // its first page, with its origin's IP once known
  post_record record;
  std::string header;  // its header rows, to know it again
  bool origin_known = false;
  bool content_gone = false;
  std::optional<std::string> aid;  // a copy without content's code
};

class scan_window {
 public:
  // `board` is the board scanned ("" for every board).
  scan_window(bbs_link& link, std::string_view board, const scan_settings& settings, scan_place& place);

  int size() const { return size_; }

  // Entries from `start` to `last` read with requests sent ahead; `taken`
  // is given, in order, each entry read whole (an entry that is not opened
  // with none). Returns what is left: the entries read that still lack an
  // origin or a code (in order, from the first not given), and the first
  // entry not read, which is to be read alone when the window fell out of
  // step.
  struct row {
    std::vector<article_read> read;
    std::int64_t from = 0;  // the first entry not given
    std::int64_t end = 0;
    bool out_of_step = false;
  };
  row read(std::int64_t start, std::int64_t last,
           const std::function<void(std::int64_t, const article_read*)>& taken);

 private:
  enum class kind { list_page, first_page, last_page, origin, code };
  struct request {
    kind what;
    std::int64_t index;
    int tries = 0;  // an origin searched for again past pushes that quote it
  };
  // Where the link stands once the requests sent so far are answered; some
  // kinds leave one of two screens, which the keys after them must suit both.
  enum class stand {
    list,       // the list, its cursor on `entry`
    opened,     // `entry`'s first page, or its notice of no content
    at_end,     // the end of `entry`'s article, or the list on `entry`
    in_reader,  // somewhere in `entry`'s article
    box,        // the box of 'Q' over the list, on `entry`
  };
  struct request_kind;
  static const request_kind& kind_of(kind what);

  std::string list_page_keys(const request& r) const;
  std::string first_page_keys(const request& r) const;
  std::string last_page_keys(const request& r) const;
  std::string origin_keys(const request& r) const;
  std::string code_keys(const request& r) const;
  bool list_page_ready(const screen& s, const request& r) const;
  bool first_page_ready(const screen& s, const request& r) const;
  bool last_page_ready(const screen& s, const request& r) const;
  bool origin_ready(const screen& s, const request& r) const;
  bool code_ready(const screen& s, const request& r) const;
  bool take_list_page(const request& r);
  bool take_first_page(const request& r);
  bool take_last_page(const request& r);
  bool take_origin(const request& r);
  bool take_code(const request& r);

  // The keys that put the list's cursor on `index` from where the link stands.
  std::string to_entry(std::int64_t index) const;
  std::string describe(const request& r) const;
  void send(const request& r);
  void plan_pages();
  void plan_articles();
  void settle_last_page();
  void give_complete(const std::function<void(std::int64_t, const article_read*)>& taken);
  void stand_where_sent();
  void resynchronise(const std::string& what, bool tell);

  bbs_link& link_;
  std::string board_;
  std::chrono::milliseconds wait_;
  int size_;
  const std::function<void(std::string_view)>& log_;
  scan_place& place_;

  // One read's state.
  std::int64_t last_ = 0;
  std::deque<request> plan_;    // not sent yet, in order
  std::deque<request> flying_;  // sent, screens not taken
  stand sent_ = stand::list;
  std::int64_t sent_entry_ = 0;
  std::int64_t planned_upto_ = 0;  // the first entry not planned
  std::int64_t given_upto_ = 0;    // the first entry not given to `taken`
  std::map<std::int64_t, article_read> reads_;
  std::map<std::int64_t, int> search_from_;  // the line an origin search starts above
  std::map<std::int64_t, bool> alone_;       // an origin to be read alone
  std::string previous_header_;              // the first page taken last
  // The last page taken last, which counts once the screen after it came in
  // step: it shows nothing that names its article.
  std::optional<std::pair<std::int64_t, article_page>> pending_last_;
};
