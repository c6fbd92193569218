#include "client/ptt/scan_window.h"

#include <algorithm>
#include <deque>
#include <optional>

#include "client/ptt/article_screen.h"
#include "client/ptt/navigation.h"
#include "client/ptt/session_events.h"

int window_for_round_trip(std::chrono::milliseconds round_trip, int most) {
  // A request for each 1.25 ms of the round trip: the benchmark's fastest
  // window on a realistic day was 16 at +10 ms each way (a round trip of
  // 20 ms), and at +100 ms the most it tried, 64 (32: 41 round trips and
  // 9 s for 600 articles; 64: 22 and 5.5 s).
  return static_cast<int>(std::clamp<std::int64_t>(1 + round_trip.count() * 4 / 5, 1, std::max(most, 1)));
}

std::string keys_to_list(const scan_position& position) {
  return position.at == scan_position::place::info_box ? std::string(" ") : from_list("q");
}

std::string keys_to_open(const scan_position& position, bool at_end, std::int64_t index) {
  using place = scan_position::place;
  if (position.at == place::article && position.open == index - 1) return from_list(at_end ? " " : "$ ");
  if (position.at == place::list) {
    const list_entry* cursor = position.list.at_cursor();
    std::string keys = cursor && cursor->number == index ? std::string() : jump_keys(index);
    return from_list(keys.append(keys::enter));
  }
  std::string keys = keys_to_list(position);
  return keys.append(jump_keys(index)).append(keys::enter);
}

scan_window::scan_window(bbs_link& link, std::string_view board, const scan_settings& settings,
                         scan_position& position, article_reader& reader)
    : link_(link),
      board_(board),
      wait_(settings.wait),
      size_(std::max(settings.window, 1)),
      log_(settings.log),
      position_(position),
      reader_(reader) {}

const list_entry* scan_window::listed(std::int64_t index) const {
  if (index >= listed_from_ && index - listed_from_ < static_cast<std::int64_t>(listed_.size()))
    return &listed_[static_cast<std::size_t>(index - listed_from_)];
  return position_.list.find(index);
}

// A jump off the page puts the entry 10 rows below the top, so a jump to 11
// past the last entry kept shows the next 20 in full. Kept are entries that
// follow one another; any left out are read later from their own page.
void scan_window::read_list_ahead(std::int64_t next, std::int64_t last) {
  listed_from_ = next;
  listed_.clear();
  auto keep = [&](const board_list& page) {
    for (const list_entry& e : page.entries)
      if (!e.pinned && e.number == listed_from_ + static_cast<std::int64_t>(listed_.size()) && e.number <= last)
        listed_.push_back(e);
  };
  keep(position_.list);
  std::int64_t planned = listed_from_ + static_cast<std::int64_t>(listed_.size()) - 1;
  std::deque<std::int64_t> flying;
  for (;;) {
    while (static_cast<int>(flying.size()) < size_ && planned < last) {
      const std::int64_t target = std::min(planned + 11, last);
      link_.send_ahead(from_list(jump_keys(target)));
      flying.push_back(target);
      planned += 20;
    }
    if (flying.empty()) return;
    const std::int64_t target = flying.front();
    flying.pop_front();
    const std::string what = "第 " + std::to_string(target) + " 篇的列表";
    if (!link_.next_frame([target](const screen& s) { return list_cursor_on(s, target); }, wait_, what) ||
        shows_other_user(link_.view())) {
      resynchronise(what);
      return;
    }
    position_.list = *read_board_list(link_.view());
    keep(position_.list);
  }
}

// Two requests an article: the reader's "$" (its last page, where an article
// ends with its origin line) and " " (past the end: the next result's first
// page); the first is opened from where the link stands. Each first page
// must be its entry's article, told apart from the one before; a last page
// shows nothing that names its article, so it must count the pages its
// first page counted, and what it tells counts once the frame after it came
// in step (the row's last one: once nothing else came). An origin further up
// (a push under it, a page to read as plain text) is read alone, as is every
// article after a frame out of step.
scan_window::row scan_window::read_in_a_row(std::int64_t start, std::int64_t last) {
  enum class step { first, last };
  struct request {
    std::int64_t index;
    step what;
  };
  std::deque<request> flying;
  row out;
  std::vector<article_read>& taken = out.read;
  std::int64_t to_send = start;
  std::string previous = position_.at == scan_position::place::article ? position_.header : std::string();
  std::string broke;      // what the window fell out of step on
  bool expected = false;  // on a screen the article may show, not a fault
  std::optional<request> sent;  // the last request sent
  std::optional<article_page> last_page;  // of the article taken last, not yet in step
  auto opens_next = [&] {
    const list_entry* e = to_send <= last ? listed(to_send) : nullptr;
    return e && opens_article(*e, board_);
  };
  // What the last page of the article taken last tells, once in step.
  auto settle_last_page = [&] {
    if (!last_page || taken.empty()) return;
    article_read& t = taken.back();
    if (!reader_.complete(t.page) && (reader_.plain() || !last_page->moves_cursor) && last_page->ip) {
      t.page.ip = last_page->ip;
      t.origin_known = true;
    }
    last_page.reset();
  };
  for (;;) {
    while (static_cast<int>(flying.size()) < size_) {
      if (!sent) {
        if (!opens_next()) break;
        link_.send_ahead(keys_to_open(position_, reader_.at_end(), start));
        sent = request{to_send++, step::first};
      } else if (sent->what == step::first) {
        link_.send_ahead(from_list("$"));
        sent = request{sent->index, step::last};
      } else if (opens_next()) {
        link_.send_ahead(from_list(" "));
        sent = request{to_send++, step::first};
      } else {
        break;
      }
      flying.push_back(*sent);
    }
    if (flying.empty()) break;
    const request r = flying.front();
    flying.pop_front();
    const std::string what = "第 " + std::to_string(r.index) + " 篇文章" + (r.what == step::last ? "的最後一頁" : "");
    const bool came = r.what == step::first
                          ? link_.next_frame(shows_opened_entry, wait_, what)
                          : link_.next_frame([](const screen& s) { return read_article_page(s).has_value(); }, wait_, what);
    const screen& s = link_.view();
    if (r.what == step::last) {
      auto page = came && !shows_other_user(s) ? read_article_page(s) : std::nullopt;
      // The last page of the article whose first page came last: as many
      // pages as that counted (past 64 KB the reader counts them only by
      // its end).
      const int pages = taken.empty() ? 0 : taken.back().page.pages;
      if (!page || !page->at_end || taken.empty() || (pages != 0 && (page->pages != pages || page->page != pages))) {
        broke = what;
        break;
      }
      last_page = page;
      continue;
    }
    // An article without content, or an animation's question, takes the
    // key meant for the reader: the rest is drained, and the article read
    // alone as always.
    if (came && !shows_other_user(s) && (shows_article_without_content(s) || asks_to_play_movie(s))) {
      broke = what;
      expected = true;
      break;
    }
    auto page = came && !shows_other_user(s) ? read_article_page(s) : std::nullopt;
    if (!page || page->page != 1 || header_rows(s) == previous) {
      broke = what;
      break;
    }
    const list_entry shown = *listed(r.index);
    post_record record = article_reader::first_page_record(*page, shown);
    if (!article_reader::is_entry(record, shown)) {
      broke = what;
      break;
    }
    settle_last_page();
    previous = header_rows(s);
    taken.push_back({shown, *page, std::move(record), previous});
  }
  if (!broke.empty()) {
    // What the last page taken last told is not known to be in step.
    resynchronise(broke, !expected);
    out.next_alone = true;
  } else if (taken.empty()) {
    out.next_alone = true;  // nothing went out: read it alone
  } else {
    // The row's last page has no frame after it; it came last, as the
    // last page of the article before it.
    settle_last_page();
    position_.at = scan_position::place::article;
    position_.open = taken.back().shown.number;
    position_.header = taken.back().header;
    reader_.opened(*read_article_page(link_.view()));
  }
  return out;
}

// After a frame out of step: what is still in flight is drained, the log
// told (unless `tell` is false), and the link brought back to the results
// list, from where the scan goes on one request at a time. A screen it
// cannot leave that way is left to the session, which starts again from
// the main menu.
void scan_window::resynchronise(const std::string& what, bool tell) {
  link_.drain(wait_);
  if (log_ && tell)
    log_("一次送出多個要求時，" + what + "的畫面不如預期 (畫面停在 " + quote_screen(link_.view()) +
         ")；已等候送出的要求都回來，從第一篇還沒讀的文章起一次讀一篇");
  for (int step = 0; step < 6; ++step) {
    const screen& s = link_.view();
    auto list = read_board_list(s);
    if (list && list->searching) {
      position_.list = *list;
      position_.at = scan_position::place::list;
      return;
    }
    // A message waits for a key of its own; the board's whole list is not on
    // the way back; the rest is left as on the way to the main menu.
    auto key = shows_message(s) ? std::optional<std::string>(keys::ctrl_c) : list ? std::nullopt : key_to_leave(s);
    if (!key) break;
    link_.request(*key, [](const screen& now) { return !now.line(screen_rows - 1).empty(); }, wait_, "搜尋結果的列表");
  }
  throw interrupted_by_user("一次送出多個要求時，" + what + "的畫面不如預期，回不到搜尋結果的列表");
}
