#include "client/ptt/article_scan.h"

#include <algorithm>
#include <cctype>
#include <deque>

#include "client/errors.h"
#include "client/ptt/article_screen.h"
#include "client/ptt/deleted_entries.h"
#include "client/ptt/navigation.h"
#include "client/ptt/session_events.h"
#include "client/ptt/typed_text.h"

namespace {

using std::chrono::milliseconds;

// Each further search for an origin line passes one push that quotes it.
constexpr int max_origin_searches = 16;

std::string account_of(std::string_view author) { return std::string(author.substr(0, author.find(' '))); }

// What the first page shows of an article, to tell it from the one before:
// author, title and time (to the second) together name one article.
std::string header_rows(const screen& s) { return s.line(0) + "\n" + s.line(1) + "\n" + s.line(2); }

struct list_title {
  std::string title;  // without the board tag; a cut title keeps its "…"
  std::string board;
};

list_title split_entry_title(const list_entry& entry) {
  if (auto tagged = split_board_tag(entry.title)) return {tagged->title, tagged->board};
  return {entry.title, ""};
}

// The list cuts long titles with "…"; what it shows must begin the full title.
bool title_matches(std::string_view shown, std::string_view full) {
  constexpr std::string_view ellipsis = "…";
  if (shown.size() >= ellipsis.size() && shown.substr(shown.size() - ellipsis.size()) == ellipsis)
    shown.remove_suffix(ellipsis.size());
  while (!shown.empty() && shown.back() == ' ') shown.remove_suffix(1);
  return full.substr(0, shown.size()) == shown;
}

// `before`, the keys that jump a list to entry `number`, and `after`.
// Appended, not "literal" + std::string: g++ 12 at -O3 reports a false
// -Wrestrict for that (GCC bug 105651).
std::string jump_keys(std::string_view before, std::int64_t number, std::string_view after = {}) {
  std::string keys(before);
  keys.append(::jump_keys(number)).append(after);
  return keys;
}

// "第 12 篇 (alice 12/14「[食記] 午餐 (Food)」)"
std::string describe(const list_entry& e) {
  std::string text = "第 " + std::to_string(e.number) + " 篇 (";
  text.append(e.author).append(" ").append(e.date).append("「").append(e.title).append("」)");
  return text;
}

bool same_entry(const list_entry& a, const list_entry& b) {
  return a.number == b.number && a.date == b.date && a.author == b.author && a.title == b.title;
}

bool first_page(const screen& s) {
  auto page = read_article_page(s);
  return page && page->page == 1;
}

// Reading the article open in the reader: its first page, and its origin line
// wherever it is. Shows the text as plain text, for the rest of the
// connection, once a page moves the cursor: such a page can draw a forged
// header or origin line anywhere.
class article_reader {
 public:
  article_reader(bbs_link& link, milliseconds wait) : link_(link), wait_(wait) {}

  bool at_end() const { return at_end_; }

  // The article's record from its first page, on screen, checked against
  // the list's entry for it.
  post_record read(const list_entry& shown) {
    article_page first = read_page();
    post_record record = first_page_record(first, shown);
    // Another article than the entry's: the keys met a screen they were not
    // for (a chat request that landed on the way took some): out of step.
    if (!is_entry(record, shown))
      throw interrupted_by_user("第 " + std::to_string(shown.number) + " 篇打開的文章 (" + record.author + " 的「" +
                                *record.title + "」) 與列表上的「" + shown.title + "」不符");
    record.ip = find_origin(first);
    return record;
  }

  // What an article's first page tells of it, beside its list entry.
  static post_record first_page_record(const article_page& first, const list_entry& shown) {
    post_record record;
    record.list_date = shown.date;
    record.author = first.author.value_or(shown.author);
    record.title = first.title ? title_in_list_form(*first.title)
                               : title_with_mark(shown, split_entry_title(shown).title);
    return record;
  }

  // Whether the record read is the entry's article: its author, and a title
  // that the list's (perhaps cut) title begins.
  static bool is_entry(const post_record& record, const list_entry& shown) {
    return same_name(account_of(record.author), shown.author) &&
           title_matches(title_with_mark(shown, split_entry_title(shown).title), *record.title);
  }

  // A first page read without read(): the origin is on it when it is the
  // last page and shows the text as it is.
  bool complete(const article_page& first) const { return first.at_end && (plain_ || !first.moves_cursor); }
  bool plain() const { return plain_; }
  void opened(const article_page& first) { at_end_ = first.at_end; }

 private:
  article_page as_plain_text() {
    request_screen(link_, from_list("\\3"), [](const screen& s) { return read_article_page(s).has_value(); }, wait_,
                  "以純文字顯示的文章");
    plain_ = true;
    return *read_article_page(link_.view());
  }

  article_page read_page() {
    article_page page = *read_article_page(link_.view());
    if (page.moves_cursor && !plain_) page = as_plain_text();
    return page;
  }

  // The origin line closes the article's text; pushes may follow it. It is
  // looked for on the first page, then on the last, then by searching
  // backwards from the last page's top for the lowest "※ 發信站:" line above.
  std::optional<std::string> find_origin(const article_page& first) {
    at_end_ = first.at_end;
    if (first.at_end) return first.ip;
    request_screen(link_, from_list("$"), [](const screen& s) {
      auto page = read_article_page(s);
      return page && page->at_end;
    }, wait_, "文章的最後一頁");
    return origin_from_last_page();
  }

 public:
  // The origin of the article whose last page is on screen: on it, or else
  // found by searching backwards from its top.
  std::optional<std::string> origin_from_last_page() {
    auto whole_page = [](const screen& s) { return read_article_page(s).has_value(); };
    at_end_ = true;
    article_page page = read_page();
    if (page.ip) return page.ip;

    auto keyword = encode_for_service("※ 發信站:", link_.encoding());
    if (!keyword) throw bbs_error("無法輸入搜尋發信站的關鍵字");
    // The search prompt, its case question (Enter: either case), then "N":
    // the search goes forwards first, finding nothing below the last page's
    // top, and the reader stays there; N searches backwards from it.
    std::string search = "/";
    search.append(*keyword).append("\r\r").append("N");
    at_end_ = false;
    for (int tries = 0; tries < max_origin_searches; ++tries) {
      const int top = page.first_line.value_or(0);
      request_screen(link_, from_list(tries == 0 ? std::string_view(search) : std::string_view("N")), whole_page, wait_,
                    "文章的發信站");
      page = read_page();
      if (page.ip) return page.ip;
      // Nothing found goes back to the first line; a line found that is not an
      // origin line (a push quoting one) is passed by searching on.
      if (!page.first_line || *page.first_line <= 1 || *page.first_line >= top) return std::nullopt;
    }
    return std::nullopt;
  }

 private:
  bbs_link& link_;
  milliseconds wait_;
  bool at_end_ = false;
  bool plain_ = false;
};

// "文章代碼(AID): #1h7sd2eL (ALLPOST) [ptt.cc] …" in the box of 'Q'.
std::string aid_in_info_box(const screen& s) {
  constexpr std::string_view label = "文章代碼(AID): ";
  for (int row = 0; row < screen_rows; ++row) {
    const std::string line = s.line(row);
    auto at = line.find(label);
    if (at == std::string::npos) continue;
    std::string_view aid = std::string_view(line).substr(at + label.size());
    return std::string(aid.substr(0, aid.find(' ')));
  }
  return {};
}

class scanner {
 public:
  scanner(bbs_link& link, std::string_view board, const scan_settings& settings, std::int64_t first,
          std::int64_t last, std::vector<scanned_entry>& entries)
      : link_(link),
        board_(board),
        wait_(settings.wait),
        window_(std::max(settings.window, 1)),
        progress_(settings.progress),
        log_(settings.log),
        first_(first),
        total_(last - first + 1),
        entries_(entries) {}

  void run(std::int64_t next, std::int64_t last) {
    list_ = jump_to(link_, next, wait_);
    if (!entries_.empty()) check_numbering(next);
    if (window_ > 1) read_list_ahead(next, last);
    for (std::int64_t index = next; index <= last; ++index) {
      const list_entry* on_list = listed(index);
      if (!on_list) {
        to_list_at(index);
        on_list = list_.find(index);
      }
      if (!on_list) throw bbs_error("搜尋結果第 " + std::to_string(index) + " 篇不在列表上");
      const list_entry shown = *on_list;
      const list_title tag = split_entry_title(shown);
      if (!to_open(shown, tag)) continue;
      if (window_ > 1 && !one_at_a_time_) {
        index = read_in_a_row(index, last) - 1;
        continue;
      }
      one_at_a_time_ = false;
      open(index);
      if (shows_article_without_content(link_.view())) {
        take_without_content(shown, tag);
        // Its code, from the box of 'Q' on the list: its board may still
        // have it.
        request_screen(link_, " Q", [](const screen& s) { return asks_for_any_key(s) && !aid_in_info_box(s).empty(); },
                      wait_, "第 " + std::to_string(index) + " 篇的文章代碼");
        entries_.back().aid = aid_in_info_box(link_.view());
        place_ = place::info_box;
      } else {
        take_article(shown, tag);
        place_ = place::article;
      }
      open_index_ = index;
    }
    leave();
  }

 private:
  // An entry that is not opened (another board's, a deleted one, a locked
  // article) is taken from the list here; true for one to open.
  bool to_open(const list_entry& shown, const list_title& tag) {
    if (!board_.empty() && !same_name(tag.board, board_)) {
      add_other_board(shown, tag);
      return false;
    }
    // The reader does not open a deleted entry or a locked article: the
    // list is all there is of them.
    if (shown.author == "-" || shown.mark == "鎖") {
      take_from_list(shown, tag);
      return false;
    }
    return true;
  }

  bool opens(const list_entry& shown) const {
    return (board_.empty() || same_name(split_entry_title(shown).board, board_)) && shown.author != "-" &&
           shown.mark != "鎖";
  }

  // The entry from the pages read ahead, or from the page on screen.
  const list_entry* listed(std::int64_t index) const {
    if (index >= listed_from_ && index - listed_from_ < static_cast<std::int64_t>(listed_.size()))
      return &listed_[static_cast<std::size_t>(index - listed_from_)];
    return list_.find(index);
  }

  // The list's pages from `next` to `last`, their jumps sent ahead. A jump
  // off the page puts the entry 10 rows below the top, so a jump to 11 past
  // the last entry kept shows the next 20 in full. Kept are entries that
  // follow one another; any left out are read later from their own page.
  void read_list_ahead(std::int64_t next, std::int64_t last) {
    listed_from_ = next;
    listed_.clear();
    auto keep = [&](const board_list& page) {
      for (const list_entry& e : page.entries)
        if (!e.pinned && e.number == listed_from_ + static_cast<std::int64_t>(listed_.size()) && e.number <= last)
          listed_.push_back(e);
    };
    keep(list_);
    std::int64_t planned = listed_from_ + static_cast<std::int64_t>(listed_.size()) - 1;
    std::deque<std::int64_t> flying;
    for (;;) {
      while (static_cast<int>(flying.size()) < window_ && planned < last) {
        const std::int64_t target = std::min(planned + 11, last);
        link_.send_ahead(from_list(jump_keys("", target)));
        flying.push_back(target);
        planned += 20;
      }
      if (flying.empty()) return;
      const std::int64_t target = flying.front();
      flying.pop_front();
      auto at_target = [target](const screen& s) {
        auto list = read_board_list(s);
        const list_entry* cursor = list ? list->at_cursor() : nullptr;
        return cursor && cursor->number == target;
      };
      if (!link_.next_frame(at_target, wait_, "第 " + std::to_string(target) + " 篇的列表") || other_user(link_.view())) {
        resynchronise("第 " + std::to_string(target) + " 篇的列表");
        return;
      }
      list_ = *read_board_list(link_.view());
      keep(list_);
    }
  }

  static bool other_user(const screen& s) { return shows_message(s) || shows_call(s) || asks_to_chat(s); }

  // An article read in a row: its first page, and what its last page told.
  struct article_read {
    list_entry shown;
    article_page page;
    post_record record;
    std::string header;  // its header rows, to know it again
    bool origin_known = false;
  };

  // Entries from `start` on that are opened one after the other, their keys
  // sent ahead, two requests each: the reader's "$" (its last page, where an
  // article ends with its origin line) and " " (past the end: the next
  // result's first page); the first is opened from where the link stands.
  // Each first page must be its entry's article, told apart from the one
  // before; a last page shows nothing that names its article, so it must
  // count the pages its first page counted, and what it tells counts once
  // the frame after it came in step (the row's last one: once nothing else
  // came). An origin further up (a push under it, a page to read as plain
  // text) is read alone, as is every article after a frame out of step.
  // Returns the first entry not read.
  std::int64_t read_in_a_row(std::int64_t start, std::int64_t last) {
    enum class step { first, last };
    struct request {
      std::int64_t index;
      step what;
    };
    std::deque<request> flying;
    std::vector<article_read> taken;
    std::int64_t to_send = start;
    std::string previous = place_ == place::article ? shown_ : std::string();
    std::string broke;      // what the window fell out of step on
    bool expected = false;  // on a screen the article may show, not a fault
    std::optional<request> sent;  // the last request sent
    std::optional<article_page> last_page;  // of the article taken last, not yet in step
    auto opens_next = [&] {
      const list_entry* e = to_send <= last ? listed(to_send) : nullptr;
      return e && opens(*e);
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
      while (static_cast<int>(flying.size()) < window_) {
        if (!sent) {
          if (!opens_next()) break;
          link_.send_ahead(open_keys(start));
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
                            ? link_.next_frame(article_or_gone, wait_, what)
                            : link_.next_frame([](const screen& s) { return read_article_page(s).has_value(); }, wait_, what);
      const screen& s = link_.view();
      if (r.what == step::last) {
        auto page = came && !other_user(s) ? read_article_page(s) : std::nullopt;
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
      if (came && !other_user(s) && (shows_article_without_content(s) || asks_to_play_movie(s))) {
        broke = what;
        expected = true;
        break;
      }
      auto page = came && !other_user(s) ? read_article_page(s) : std::nullopt;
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
      one_at_a_time_ = true;
    } else if (taken.empty()) {
      one_at_a_time_ = true;  // nothing went out: read it alone
    } else {
      // The row's last page has no frame after it; it came last, as the
      // last page of the article before it.
      settle_last_page();
      place_ = place::article;
      open_index_ = taken.back().shown.number;
      shown_ = taken.back().header;
      reader_.opened(*read_article_page(link_.view()));
    }
    for (article_read& t : taken) {
      if (!t.origin_known && !reader_.complete(t.page)) read_origin_alone(t);
      add_first_page(t.shown, t.page, std::move(t.record));
    }
    return start + static_cast<std::int64_t>(taken.size());
  }

  void read_origin_alone(article_read& t) {
    // The reader may still show the article: its last page, at the row's
    // end, or its first; else it is opened again.
    const bool open_here = place_ == place::article && open_index_ == t.shown.number;
    auto page = read_article_page(link_.view());
    if (open_here && page && page->at_end && page->page != 1) {
      t.page.ip = reader_.origin_from_last_page();
    } else {
      if (!open_here || !first_page(link_.view()) || header_rows(link_.view()) != t.header) open(t.shown.number);
      t.page.ip = reader_.read(t.shown).ip;
    }
    place_ = place::article;
    open_index_ = t.shown.number;
    shown_ = t.header;
    t.origin_known = true;
  }

  void add_first_page(const list_entry& shown, const article_page& page, post_record record) {
    scanned_entry out;
    out.index = shown.number;
    out.board = split_entry_title(shown).board;
    out.shown = shown;
    out.record = std::move(record);
    out.record.ip = page.ip;
    add(std::move(out));
  }

  // After a frame out of step: what is still in flight is drained, the log
  // told (unless `tell` is false), and the link brought back to the results
  // list, from where the scan goes on one request at a time. A screen it
  // cannot leave that way is left to the session, which starts again from
  // the main menu.
  void resynchronise(const std::string& what, bool tell = true) {
    link_.drain(wait_);
    if (log_ && tell)
      log_("一次送出多個要求時，" + what + "的畫面不如預期 (畫面停在 " + quote_screen(link_.view()) +
           ")；已等候送出的要求都回來，從第一篇還沒讀的文章起一次讀一篇");
    for (int step = 0; step < 6; ++step) {
      const screen& s = link_.view();
      if (auto list = read_board_list(s); list && list->searching) {
        list_ = *list;
        place_ = place::list;
        return;
      }
      // Views of constant keys: assigning them to a std::string here makes
      // g++ 12 at -O3 report a false -Wrestrict (GCC bug 105651).
      std::string_view key;
      bool from_a_list = false;  // the reader: Ctrl-C first
      if (asks_to_chat(s) || shows_message(s)) key = keys::ctrl_c;
      else if (asks_to_play_movie(s)) key = "n";
      else if (plays_movie(s)) key = "q";
      else if (asks_for_any_key(s)) key = " ";
      else if (read_article_page(s)) key = "q", from_a_list = true;
      else break;
      link_.request(from_a_list ? from_list(key) : std::string(key),
                    [](const screen& now) { return !now.line(screen_rows - 1).empty(); }, wait_, "搜尋結果的列表");
    }
    throw interrupted_by_user("一次送出多個要求時，" + what + "的畫面不如預期，回不到搜尋結果的列表");
  }

  // The keys that open entry `index` from where the link stands.
  std::string open_keys(std::int64_t index) const {
    if (place_ == place::article && open_index_ == index - 1) return from_list(reader_.at_end() ? " " : "$ ");
    if (place_ == place::list) {
      const list_entry* cursor = list_.at_cursor();
      return cursor && cursor->number == index ? from_list(keys::enter) : from_list(jump_keys("", index, keys::enter));
    }
    return jump_keys(leave_keys(), index, keys::enter);
  }

  // Where the link stands: on the results list, in the reader, or on a box
  // over the list that waits for a key (the code of a copy without content).
  enum class place { list, article, info_box };

  // Resuming on a new connection: the last entry read must be the same entry
  // at the same number, or the results were renumbered meanwhile (ALLPOST
  // trimmed) and every index after it would be another article.
  void check_numbering(std::int64_t next) {
    const list_entry& before = entries_.back().shown;
    if (!list_.find(next - 1)) list_ = jump_to(link_, next - 1, wait_);
    const list_entry* now = list_.find(next - 1);
    if (!now || !same_entry(*now, before))
      throw bbs_error("重新連線後搜尋結果的編號變了: " + describe(before) + " 現在是 " +
                      (now ? describe(*now) : std::string("不在列表上")) +
                      "；ALLPOST 可能整理過，接下去讀會算錯文章，請重新執行");
  }

  void to_list_at(std::int64_t index) {
    if (place_ == place::list) list_ = jump_to(link_, index, wait_);
    else list_ = back_to_list(jump_keys(leave_keys(), index), index);
    place_ = place::list;
  }

  // The keys that leave the reader or the box for the list.
  std::string leave_keys() const { return place_ == place::info_box ? std::string(" ") : from_list("q"); }

  static bool article_or_gone(const screen& s) {
    return first_page(s) || shows_article_without_content(s) || asks_to_play_movie(s);
  }

  void open(std::int64_t index) {
    if (place_ == place::article && open_index_ == index - 1) {
      next_article(index);
    } else {
      request_screen(link_, open_keys(index), article_or_gone, wait_, "第 " + std::to_string(index) + " 篇文章");
    }
    // A text animation asks first whether to play it: no.
    if (asks_to_play_movie(link_.view()))
      request_screen(link_, "n", first_page, wait_, "第 " + std::to_string(index) + " 篇文章");
    shown_ = header_rows(link_.view());
  }

  void next_article(std::int64_t index) {
    std::string previous = shown_;
    auto next = [&previous](const screen& s) {
      if (shows_article_without_content(s) || asks_to_play_movie(s)) return true;
      return first_page(s) && header_rows(s) != previous;
    };
    // At the article's end the reader's "next" key opens the next result.
    try {
      request_screen(link_, from_list(reader_.at_end() ? " " : "$ "), next, wait_, "下一篇文章");
    } catch (const wait_timeout&) {
      // The next result may look exactly like this one (same author, title and
      // second). The list tells: if its cursor moved on, open that entry.
      if (!first_page(link_.view()) || header_rows(link_.view()) != previous) throw;
      list_ = back_to_list(from_list("q"), index);
      request_screen(link_, from_list(keys::enter), article_or_gone, wait_, "第 " + std::to_string(index) + " 篇文章");
    }
  }

  board_list back_to_list(const std::string& keys, std::int64_t cursor) {
    auto at = [cursor](const screen& s) {
      auto list = read_board_list(s);
      const list_entry* c = list ? list->at_cursor() : nullptr;
      return c && c->number == cursor;
    };
    request_screen(link_, keys, at, wait_, "文章列表");
    return *read_board_list(link_.view());
  }

  void leave() {
    if (place_ != place::list) list_ = back_to_list(leave_keys(), open_index_);
    place_ = place::list;
  }

  // The entry as the list shows it: its number, board and list date.
  static scanned_entry entry_from_list(const list_entry& shown, const list_title& tag) {
    scanned_entry out;
    out.index = shown.number;
    out.board = tag.board;
    out.shown = shown;
    out.record.list_date = shown.date;
    return out;
  }

  void add_other_board(const list_entry& shown, const list_title& tag) {
    scanned_entry out = entry_from_list(shown, tag);
    out.other_board = true;
    add(std::move(out));
  }

  void take_from_list(const list_entry& shown, const list_title& tag) {
    scanned_entry out = entry_from_list(shown, tag);
    out.record.author = shown.author;
    out.record.title = title_with_mark(shown, tag.title);
    if (shown.author == "-") {
      // "(本文已被刪除) [author]" or "<author>": by whom, and whose.
      auto line = read_deleted_line(shown);
      out.record.delete_status = line ? line->by : data_type::post_delete_status::UNKNOWN;
      if (line) out.record.author = line->author;
    }
    add(std::move(out));
  }

  void take_without_content(const list_entry& shown, const list_title& tag) {
    scanned_entry out = entry_from_list(shown, tag);
    out.content_gone = true;
    out.record.author = shown.author;
    out.record.title = title_with_mark(shown, tag.title);
    add(std::move(out));
  }

  void take_article(const list_entry& shown, const list_title& tag) {
    scanned_entry out = entry_from_list(shown, tag);
    out.record = reader_.read(shown);
    add(std::move(out));
  }

  void add(scanned_entry entry) {
    entries_.push_back(std::move(entry));
    if (progress_) progress_(entries_.back().index - first_ + 1, total_);
  }

  bbs_link& link_;
  std::string board_;
  milliseconds wait_;
  int window_;
  const scan_progress_fn& progress_;
  const std::function<void(std::string_view)>& log_;
  std::int64_t first_;
  std::int64_t total_;
  std::vector<scanned_entry>& entries_;
  board_list list_;  // the list page read last
  place place_ = place::list;
  std::int64_t open_index_ = 0;  // the entry open in the reader or its notice
  std::string shown_;            // the open article's header rows
  article_reader reader_{link_, wait_};
  // The entries from `listed_from_` on, read ahead from the list's pages.
  std::vector<list_entry> listed_;
  std::int64_t listed_from_ = 0;
  bool one_at_a_time_ = false;  // the entry next opened is read on its own
};

}  // namespace

std::string title_in_list_form(std::string_view title) {
  if (title.substr(0, 4) == "Re: ") {
    std::string out = "R: ";
    out.append(title.substr(4));
    return out;
  }
  return std::string(title);
}

post_record read_article_under_cursor(bbs_link& link, const list_entry& shown, milliseconds wait) {
  request_screen(link, from_list(keys::enter), [](const screen& s) { return first_page(s) || asks_to_play_movie(s); }, wait,
               "第 " + std::to_string(shown.number) + " 篇文章");
  if (asks_to_play_movie(link.view()))
    request_screen(link, "n", first_page, wait, "第 " + std::to_string(shown.number) + " 篇文章");
  article_reader reader(link, wait);
  post_record record = reader.read(shown);
  request_screen(link, from_list("q"), [&shown](const screen& s) {
    auto list = read_board_list(s);
    return list && list->at_cursor() && list->at_cursor()->number == shown.number;
  }, wait, "文章列表");
  return record;
}

int window_for_round_trip(milliseconds round_trip, int most) {
  // A request for each 1.25 ms of the round trip: the benchmark's fastest
  // window on a realistic day was 16 at +10 ms each way (a round trip of
  // 20 ms), and at +100 ms the most it tried, 64 (32: 41 round trips and
  // 9 s for 600 articles; 64: 22 and 5.5 s).
  return static_cast<int>(std::clamp<std::int64_t>(1 + round_trip.count() * 4 / 5, 1, std::max(most, 1)));
}

void scan_articles(bbs_link& link, std::string_view board, std::int64_t first, std::int64_t last,
                   const scan_settings& settings, std::vector<scanned_entry>& entries) {
  const std::int64_t next = first + static_cast<std::int64_t>(entries.size());
  if (next > last) return;
  scanner scan(link, board, settings, first, last, entries);
  scan.run(next, last);
}
