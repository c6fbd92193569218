#include "client/ptt/article_scan.h"

#include <cctype>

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
    const list_title tag = split_entry_title(shown);
    article_page first = read_page();
    post_record record;
    record.list_date = shown.date;
    record.author = first.author.value_or(shown.author);
    record.title = first.title ? title_in_list_form(*first.title) : title_with_mark(shown, tag.title);
    // Another article than the entry's: the keys met a screen they were not
    // for (a chat request that landed on the way took some): out of step.
    if (!same_name(account_of(record.author), shown.author) ||
        !title_matches(title_with_mark(shown, tag.title), *record.title))
      throw interrupted_by_user("第 " + std::to_string(shown.number) + " 篇打開的文章 (" + record.author + " 的「" +
                                *record.title + "」) 與列表上的「" + shown.title + "」不符");
    record.ip = find_origin(first);
    return record;
  }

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
    auto whole_page = [](const screen& s) { return read_article_page(s).has_value(); };
    request_screen(link_, from_list("$"), [](const screen& s) {
      auto page = read_article_page(s);
      return page && page->at_end;
    }, wait_, "文章的最後一頁");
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
  scanner(bbs_link& link, std::string_view board, milliseconds wait, const scan_progress_fn& progress,
          std::int64_t first, std::int64_t last, std::vector<scanned_entry>& entries)
      : link_(link),
        board_(board),
        wait_(wait),
        progress_(progress),
        first_(first),
        total_(last - first + 1),
        entries_(entries) {}

  void run(std::int64_t next, std::int64_t last) {
    list_ = jump_to(link_, next, wait_);
    if (!entries_.empty()) check_numbering(next);
    for (std::int64_t index = next; index <= last; ++index) {
      if (!list_.find(index)) to_list_at(index);
      const list_entry* on_list = list_.find(index);
      if (!on_list) throw bbs_error("搜尋結果第 " + std::to_string(index) + " 篇不在列表上");
      const list_entry shown = *on_list;
      const list_title tag = split_entry_title(shown);
      if (!board_.empty() && !same_name(tag.board, board_)) {
        add_other_board(shown, tag);
        continue;
      }
      // The reader does not open a deleted entry or a locked article: the
      // list is all there is of them.
      if (shown.author == "-" || shown.mark == "鎖") {
        take_from_list(shown, tag);
        continue;
      }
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
      std::string keys;
      if (place_ == place::list) {
        const list_entry* cursor = list_.at_cursor();
        keys = cursor && cursor->number == index ? from_list(keys::enter) : from_list(jump_keys("", index, keys::enter));
      } else {
        keys = jump_keys(leave_keys(), index, keys::enter);
      }
      request_screen(link_, keys, article_or_gone, wait_, "第 " + std::to_string(index) + " 篇文章");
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
  static scanned_entry listed(const list_entry& shown, const list_title& tag) {
    scanned_entry out;
    out.index = shown.number;
    out.board = tag.board;
    out.shown = shown;
    out.record.list_date = shown.date;
    return out;
  }

  void add_other_board(const list_entry& shown, const list_title& tag) {
    scanned_entry out = listed(shown, tag);
    out.other_board = true;
    add(std::move(out));
  }

  void take_from_list(const list_entry& shown, const list_title& tag) {
    scanned_entry out = listed(shown, tag);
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
    scanned_entry out = listed(shown, tag);
    out.content_gone = true;
    out.record.author = shown.author;
    out.record.title = title_with_mark(shown, tag.title);
    add(std::move(out));
  }

  void take_article(const list_entry& shown, const list_title& tag) {
    scanned_entry out = listed(shown, tag);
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
  const scan_progress_fn& progress_;
  std::int64_t first_;
  std::int64_t total_;
  std::vector<scanned_entry>& entries_;
  board_list list_;  // the list page read last
  place place_ = place::list;
  std::int64_t open_index_ = 0;  // the entry open in the reader or its notice
  std::string shown_;            // the open article's header rows
  article_reader reader_{link_, wait_};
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

void scan_articles(bbs_link& link, std::string_view board, std::int64_t first, std::int64_t last,
                   milliseconds wait, const scan_progress_fn& progress, std::vector<scanned_entry>& entries) {
  const std::int64_t next = first + static_cast<std::int64_t>(entries.size());
  if (next > last) return;
  scanner scan(link, board, wait, progress, first, last, entries);
  scan.run(next, last);
}
