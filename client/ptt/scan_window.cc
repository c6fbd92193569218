#include "client/ptt/scan_window.h"

#include <algorithm>

#include "client/ptt/article_screen.h"
#include "client/ptt/navigation.h"
#include "client/ptt/session_events.h"
#include "client/ptt/typed_text.h"

namespace {

// Each further search for an origin line passes one push that quotes it.
constexpr int max_origin_searches = 16;

// Leaves the reader, or a notice, for the list with the cursor where it was:
// 'Q' shows the box of the entry under the cursor from the reader or the
// list alike, and Ctrl-C passes it.
constexpr std::string_view via_box = "Q\x03";

// Any whole screen that the scan's requests may lead to.
bool whole_scan_screen(const screen& s) {
  return read_board_list(s).has_value() || read_article_page(s).has_value() || shows_opened_entry(s) ||
         asks_for_any_key(s) || asks_to_chat(s);
}

}  // namespace

int window_for_round_trip(std::chrono::milliseconds round_trip, int most) {
  // A request for each 0.75 ms of the round trip: past a kilobyte in flight
  // the server takes requests in at its own pace, so more in flight costs no
  // time and saves round trips. From 3 to 11 in flight, about what the
  // server's receive buffer holds, round trips may stall for a fifth of a
  // second on a TCP link to the server (README: the benchmark), so a window
  // that would fall there is 2 on a fast link and 12 on a slower one.
  std::int64_t window = 1 + round_trip.count() * 4 / 3;
  if (window >= 3 && window < 12) window = round_trip < std::chrono::milliseconds(8) ? 2 : 12;
  return static_cast<int>(std::clamp<std::int64_t>(window, 1, std::max(most, 1)));
}

struct scan_window::request_kind {
  std::string (scan_window::*keys)(const request&) const;
  bool (scan_window::*ready)(const screen&, const request&) const;
  // With its screen on the link, whole and without another user's message:
  // false when it is not the screen expected.
  bool (scan_window::*take)(const request&);
  stand leaves;      // where the link stands after it
  const char* what;  // its screen, after "第 N 篇", in a message
};

const scan_window::request_kind& scan_window::kind_of(kind what) {
  static const request_kind kinds[] = {
      // In the order of `kind`.
      {&scan_window::list_page_keys, &scan_window::list_page_ready, &scan_window::take_list_page, stand::list,
       "的列表"},
      {&scan_window::first_page_keys, &scan_window::first_page_ready, &scan_window::take_first_page, stand::opened,
       "文章"},
      {&scan_window::last_page_keys, &scan_window::last_page_ready, &scan_window::take_last_page, stand::at_end,
       "文章的最後一頁"},
      {&scan_window::origin_keys, &scan_window::origin_ready, &scan_window::take_origin, stand::in_reader,
       "文章的發信站"},
      {&scan_window::code_keys, &scan_window::code_ready, &scan_window::take_code, stand::box, "的文章代碼"},
  };
  return kinds[static_cast<int>(what)];
}

scan_window::scan_window(bbs_link& link, std::string_view board, const scan_settings& settings, scan_place& place)
    : link_(link), board_(board), wait_(settings.wait), size_(std::max(settings.window, 1)), log_(settings.log),
      place_(place) {}

// ---- keys ----

std::string scan_window::to_entry(std::int64_t index) const {
  // A box is passed by the Ctrl-C every request starts with.
  std::string keys = sent_ == stand::list || sent_ == stand::box ? std::string() : std::string(via_box);
  if (sent_entry_ != index) keys += jump_keys(index);
  return keys;
}

std::string scan_window::list_page_keys(const request& r) const { return from_list(to_entry(r.index)); }

// From the end of the article before (or the list on it, when that was a
// copy without content): 'j' does nothing at the reader's end and moves the
// list's cursor down, and Enter opens what follows.
std::string scan_window::first_page_keys(const request& r) const {
  if (sent_entry_ == r.index - 1 && sent_ == stand::at_end) return from_list("j\r");
  if (sent_entry_ == r.index - 1 && sent_ == stand::in_reader) return from_list("Gj\r");
  return from_list(to_entry(r.index) + "\r");
}

// 'G' goes to the reader's last page; at a notice's list it asks which marks
// to search for, which Ctrl-C answers with nothing.
std::string scan_window::last_page_keys(const request& r) const {
  if (sent_ == stand::opened && sent_entry_ == r.index) return from_list("G\x03");
  return from_list(to_entry(r.index) + "\rG\x03");
}

// From the last page, a search for the origin line: forwards first, which
// stays on the last page, then N backwards from its top, once more for each
// push that quotes an origin line on the way.
std::string scan_window::origin_keys(const request& r) const {
  auto keyword = encode_for_service("※ 發信站:", link_.encoding());
  if (!keyword) throw bbs_error("無法輸入搜尋發信站的關鍵字");
  std::string keys;
  if (sent_entry_ == r.index && sent_ == stand::in_reader) keys = "G";
  else if (sent_entry_ != r.index || sent_ != stand::at_end) keys = to_entry(r.index) + "\rG";
  keys.append("/").append(*keyword).append("\r\r").append(static_cast<std::size_t>(r.tries) + 1, 'N');
  return from_list(keys);
}

// 'Q' on the list; at the notice, the Ctrl-C before it goes back to the list.
std::string scan_window::code_keys(const request& r) const {
  if (sent_entry_ == r.index && (sent_ == stand::opened || sent_ == stand::at_end)) return from_list("Q");
  return from_list(to_entry(r.index) + "Q");
}

// ---- whole screens ----

bool scan_window::list_page_ready(const screen& s, const request& r) const { return list_cursor_on(s, r.index); }

bool scan_window::first_page_ready(const screen& s, const request&) const { return shows_opened_entry(s); }

bool scan_window::last_page_ready(const screen& s, const request& r) const {
  auto read = reads_.find(r.index);
  if (read != reads_.end() && read->second.content_gone) return list_cursor_on(s, r.index);
  return read_article_page(s).has_value();
}

bool scan_window::origin_ready(const screen& s, const request&) const { return read_article_page(s).has_value(); }

bool scan_window::code_ready(const screen& s, const request&) const { return shows_info_box(s); }

// ---- what each screen tells ----

bool scan_window::take_list_page(const request&) {
  auto list = read_board_list(link_.view());
  if (!list) return false;
  place_.keep(*list, last_);
  plan_articles();
  return true;
}

// Each first page must be its entry's article, told apart from the one
// before. A copy without content is taken as one, and its code asked for
// next; an animation's question takes the key meant for the reader.
bool scan_window::take_first_page(const request& r) {
  const screen& s = link_.view();
  const list_entry shown = *place_.listed(r.index);
  auto unsent_last_page = std::find_if(plan_.begin(), plan_.end(), [&r](const request& p) {
    return p.what == kind::last_page && p.index == r.index;
  });
  if (shows_article_without_content(s)) {
    article_read& t = reads_[r.index];
    t.shown = shown;
    t.content_gone = true;
    if (unsent_last_page != plan_.end()) plan_.erase(unsent_last_page);
    plan_.push_front({kind::code, r.index});
    return true;
  }
  auto page = read_article_page(s);
  if (!page || page->page != 1 || header_rows(s) == previous_header_) return false;
  post_record record = article_reader::first_page_record(*page, shown);
  if (!article_reader::is_entry(record, shown)) return false;
  previous_header_ = header_rows(s);
  article_read& t = reads_[r.index];
  t.shown = shown;
  t.page = *page;
  t.record = std::move(record);
  t.header = previous_header_;
  if (place_.reader().complete(*page)) {
    t.origin_known = true;
    // Its last page is its first: not asked for when not sent yet.
    if (unsent_last_page != plan_.end()) {
      plan_.erase(unsent_last_page);
      if (sent_entry_ == r.index && sent_ == stand::opened) sent_ = stand::at_end;
    }
  }
  return true;
}

// The last page of the article whose first page came last: as many pages as
// that counted (past 64 KB the reader counts them only by its end). For a
// copy without content, the list its notice went back to.
bool scan_window::take_last_page(const request& r) {
  article_read& t = reads_.at(r.index);
  if (t.content_gone) return true;
  auto page = read_article_page(link_.view());
  const int pages = t.page.pages;
  if (!page || !page->at_end || (pages != 0 && (page->pages != pages || page->page != pages))) return false;
  if (!t.origin_known) pending_last_.emplace(r.index, *page);
  return true;
}

void scan_window::settle_last_page() {
  if (!pending_last_) return;
  const auto [index, page] = *std::exchange(pending_last_, std::nullopt);
  article_read& t = reads_.at(index);
  if (!place_.reader().plain() && page.moves_cursor) {
    alone_[index] = true;  // to be read as plain text
  } else if (page.ip) {
    t.page.ip = page.ip;
    t.origin_known = true;
  } else {
    // Pushes under the origin line: it is further up.
    search_from_[index] = page.first_line.value_or(0);
    plan_.push_front({kind::origin, index});
  }
}

// The search shows the line found at the top; nothing found leaves the
// reader where it was, or at the article's first line.
bool scan_window::take_origin(const request& r) {
  article_read& t = reads_.at(r.index);
  auto page = read_article_page(link_.view());
  if (!page) return false;
  if (!place_.reader().plain() && page->moves_cursor) {
    alone_[r.index] = true;
    return true;
  }
  const int above = search_from_[r.index];
  if (page->ip) {
    t.page.ip = page->ip;
  } else if (page->first_line && *page->first_line > 1 && *page->first_line < above &&
             r.tries + 1 < max_origin_searches) {
    // A push that quotes an origin line: searched on past it.
    search_from_[r.index] = *page->first_line;
    plan_.push_front({kind::origin, r.index, r.tries + 1});
    return true;
  }
  t.origin_known = true;
  return true;
}

bool scan_window::take_code(const request& r) {
  reads_.at(r.index).aid = aid_in_info_box(link_.view());
  return true;
}

// ---- the window ----

std::string scan_window::describe(const request& r) const {
  return "第 " + std::to_string(r.index) + " 篇" + kind_of(r.what).what;
}

void scan_window::send(const request& r) {
  link_.send_ahead((this->*kind_of(r.what).keys)(r));
  sent_ = kind_of(r.what).leaves;
  sent_entry_ = r.index;
  flying_.push_back(r);
}

// A jump off the page puts the entry 10 rows below the top, so a jump to 10
// past an entry not listed shows it and the 19 after it.
void scan_window::plan_pages() {
  std::int64_t next = planned_upto_;
  while (next <= last_) {
    while (next <= last_ && place_.listed(next)) ++next;
    if (next > last_) break;
    plan_.push_back({kind::list_page, std::min(next + 10, last_)});
    next += 20;
  }
}

// Two requests for each entry to open while the entries follow one another
// on the pages read: its first page and its last, where the origin line
// closes the text.
void scan_window::plan_articles() {
  for (; planned_upto_ <= last_; ++planned_upto_) {
    const list_entry* e = place_.listed(planned_upto_);
    if (!e) break;
    if (!opens_article(*e, board_)) continue;
    plan_.push_back({kind::first_page, planned_upto_});
    plan_.push_back({kind::last_page, planned_upto_});
  }
}

void scan_window::give_complete(const std::function<void(std::int64_t, const article_read*)>& taken) {
  for (; given_upto_ < planned_upto_; ++given_upto_) {
    if (!opens_article(*place_.listed(given_upto_), board_)) {
      taken(given_upto_, nullptr);
      continue;
    }
    auto read = reads_.find(given_upto_);
    if (read == reads_.end()) return;
    const article_read& t = read->second;
    if (t.content_gone ? !t.aid : !t.origin_known) return;
    taken(given_upto_, &t);
  }
}

scan_window::row scan_window::read(std::int64_t start, std::int64_t last,
                                   const std::function<void(std::int64_t, const article_read*)>& taken) {
  last_ = last;
  plan_.clear();
  flying_.clear();
  reads_.clear();
  search_from_.clear();
  alone_.clear();
  pending_last_.reset();
  planned_upto_ = given_upto_ = start;
  const scan_position& at = place_.at();
  sent_entry_ = at.open;
  sent_ = at.at == scan_position::place::info_box ? stand::box
          : at.at == scan_position::place::list   ? stand::list
          : place_.reader().at_end()              ? stand::at_end
                                                  : stand::in_reader;
  if (at.at == scan_position::place::list) {
    const list_entry* cursor = at.list.at_cursor();
    sent_entry_ = cursor ? cursor->number : 0;
  }
  previous_header_ = at.at == scan_position::place::article ? at.header : std::string();
  plan_pages();
  plan_articles();

  std::string broke;     // the screen the window fell out of step on
  bool expected = false;  // one an article may show, not a fault
  for (;;) {
    while (static_cast<int>(flying_.size()) < size_ && !plan_.empty()) {
      send(plan_.front());
      plan_.pop_front();
    }
    if (flying_.empty()) {
      // The row's last page has no screen after it: it came last, in step.
      if (!pending_last_) break;
      settle_last_page();
      give_complete(taken);
      continue;
    }
    const request r = flying_.front();
    flying_.pop_front();
    const request_kind& k = kind_of(r.what);
    const std::string what = describe(r);
    const bool came = link_.next_frame([&](const screen& s) { return (this->*k.ready)(s, r); }, wait_, what);
    if (came && !shows_other_user(link_.view()) && asks_to_play_movie(link_.view())) expected = true;
    // A last page counts once the screen after it came in step.
    const bool before_last = r.what != kind::last_page;
    if (!came || shows_other_user(link_.view()) || !(this->*k.take)(r)) {
      broke = what;
      break;
    }
    if (before_last) settle_last_page();
    give_complete(taken);
  }

  row out;
  out.out_of_step = !broke.empty();
  if (out.out_of_step) {
    pending_last_.reset();  // not known to be in step
    resynchronise(broke, !expected);
  } else {
    stand_where_sent();
  }
  give_complete(taken);
  out.from = out.end = given_upto_;
  for (; out.end < planned_upto_; ++out.end) {
    if (!opens_article(*place_.listed(out.end), board_)) continue;
    auto read = reads_.find(out.end);
    if (read == reads_.end()) break;
    out.read.push_back(std::move(read->second));
  }
  return out;
}

// Everything came: the place is where the last request left the link.
void scan_window::stand_where_sent() {
  const screen& s = link_.view();
  if (sent_ == stand::box) {
    place_.stands_on_box(sent_entry_);
  } else if (auto list = read_board_list(s)) {
    place_.stands_on_list(*list);
  } else if (auto page = read_article_page(s)) {
    auto read = reads_.find(sent_entry_);
    place_.stands_in_article(sent_entry_, read != reads_.end() ? read->second.header : previous_header_, *page);
  }
}

// After a screen out of step: what is still in flight is drained, the log
// told (unless `tell` is false), and the link brought back to the results
// list, from where the scan goes on one request at a time. A screen it
// cannot leave that way is left to the session, which starts again from
// the main menu.
void scan_window::resynchronise(const std::string& what, bool tell) {
  link_.drain(wait_, whole_scan_screen);
  if (log_ && tell)
    log_("一次送出多個要求時，" + what + "的畫面不如預期 (畫面停在 " + quote_screen(link_.view()) +
         ")；已等候送出的要求都回來，從第一篇還沒讀的文章起一次讀一篇");
  for (int step = 0; step < 6; ++step) {
    const screen& s = link_.view();
    auto list = read_board_list(s);
    if (list && list->searching) {
      place_.stands_on_list(*list);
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
