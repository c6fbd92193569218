#include "client/ptt/article_scan.h"

#include "client/errors.h"
#include "client/ptt/article_reader.h"
#include "client/ptt/article_screen.h"
#include "client/ptt/deleted_entries.h"
#include "client/ptt/navigation.h"
#include "client/ptt/scan_window.h"
#include "client/ptt/session_events.h"

namespace {

using std::chrono::milliseconds;
using place = scan_position::place;

// "第 12 篇 (alice 12/14「[食記] 午餐 (Food)」)"
std::string describe(const list_entry& e) {
  std::string text = "第 " + std::to_string(e.number) + " 篇 (";
  text.append(e.author).append(" ").append(e.date).append("「").append(e.title).append("」)");
  return text;
}

bool same_entry(const list_entry& a, const list_entry& b) {
  return a.number == b.number && a.date == b.date && a.author == b.author && a.title == b.title;
}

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

// The walk over the results, entry by entry: an entry not opened is taken
// from the list, an article is opened alone or, with a window, in a row of
// requests sent ahead (scan_window).
class scanner {
 public:
  scanner(bbs_link& link, std::string_view board, const scan_settings& settings, std::int64_t first,
          std::int64_t last, std::vector<scanned_entry>& entries)
      : link_(link),
        board_(board),
        wait_(settings.wait),
        progress_(settings.progress),
        first_(first),
        total_(last - first + 1),
        entries_(entries),
        window_(link, board, settings, position_, reader_) {}

  void run(std::int64_t next, std::int64_t last) {
    position_.list = jump_to(link_, next, wait_);
    if (!entries_.empty()) check_numbering(next);
    if (window_.size() > 1) window_.read_list_ahead(next, last);
    for (std::int64_t index = next; index <= last; ++index) {
      const list_entry* on_list = window_.listed(index);
      if (!on_list) {
        to_list_at(index);
        on_list = position_.list.find(index);
      }
      if (!on_list) throw bbs_error("搜尋結果第 " + std::to_string(index) + " 篇不在列表上");
      const list_entry shown = *on_list;
      const list_title tag = split_entry_title(shown);
      if (!opens_article(shown, board_)) {
        take_unopened(shown, tag);
        continue;
      }
      if (window_.size() > 1 && !one_at_a_time_) {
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
        position_.at = place::info_box;
      } else {
        take_article(shown, tag);
        position_.at = place::article;
      }
      position_.open = index;
    }
    leave();
  }

 private:
  // An entry that is not opened is taken from the list: another board's, a
  // deleted one, a locked article.
  void take_unopened(const list_entry& shown, const list_title& tag) {
    if (!board_.empty() && !same_name(tag.board, board_)) add_other_board(shown, tag);
    else take_from_list(shown, tag);
  }

  // Entries from `start` on read in a row (scan_window), their origins read
  // alone where the row did not tell them. Returns the first entry not read.
  std::int64_t read_in_a_row(std::int64_t start, std::int64_t last) {
    scan_window::row row = window_.read_in_a_row(start, last);
    one_at_a_time_ = row.next_alone;
    for (article_read& t : row.read) {
      if (!t.origin_known && !reader_.complete(t.page)) read_origin_alone(t);
      add_first_page(t.shown, t.page, std::move(t.record));
    }
    return start + static_cast<std::int64_t>(row.read.size());
  }

  void read_origin_alone(article_read& t) {
    // The reader may still show the article: its last page, at the row's
    // end, or its first; else it is opened again.
    const bool open_here = position_.at == place::article && position_.open == t.shown.number;
    auto page = read_article_page(link_.view());
    if (open_here && page && page->at_end && page->page != 1) {
      t.page.ip = reader_.origin_from_last_page();
    } else {
      if (!open_here || !shows_first_page(link_.view()) || header_rows(link_.view()) != t.header) open(t.shown.number);
      t.page.ip = reader_.read(t.shown).ip;
    }
    position_.at = place::article;
    position_.open = t.shown.number;
    position_.header = t.header;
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

  // Resuming on a new connection: the last entry read must be the same entry
  // at the same number, or the results were renumbered meanwhile (ALLPOST
  // trimmed) and every index after it would be another article.
  void check_numbering(std::int64_t next) {
    const list_entry& before = entries_.back().shown;
    if (!position_.list.find(next - 1)) position_.list = jump_to(link_, next - 1, wait_);
    const list_entry* now = position_.list.find(next - 1);
    if (!now || !same_entry(*now, before))
      throw bbs_error("重新連線後搜尋結果的編號變了: " + describe(before) + " 現在是 " +
                      (now ? describe(*now) : std::string("不在列表上")) +
                      "；ALLPOST 可能整理過，接下去讀會算錯文章，請重新執行");
  }

  void to_list_at(std::int64_t index) {
    if (position_.at == place::list) {
      position_.list = jump_to(link_, index, wait_);
    } else {
      std::string keys = keys_to_list(position_);
      position_.list = back_to_list(keys.append(jump_keys(index)), index);
    }
    position_.at = place::list;
  }

  void open(std::int64_t index) {
    if (position_.at == place::article && position_.open == index - 1) {
      next_article(index);
    } else {
      request_screen(link_, keys_to_open(position_, reader_.at_end(), index), shows_opened_entry, wait_,
                     "第 " + std::to_string(index) + " 篇文章");
    }
    // A text animation asks first whether to play it: no.
    if (asks_to_play_movie(link_.view()))
      request_screen(link_, "n", shows_first_page, wait_, "第 " + std::to_string(index) + " 篇文章");
    position_.header = header_rows(link_.view());
  }

  void next_article(std::int64_t index) {
    std::string previous = position_.header;
    auto next = [&previous](const screen& s) {
      if (shows_article_without_content(s) || asks_to_play_movie(s)) return true;
      return shows_first_page(s) && header_rows(s) != previous;
    };
    // At the article's end the reader's "next" key opens the next result.
    try {
      request_screen(link_, from_list(reader_.at_end() ? " " : "$ "), next, wait_, "下一篇文章");
    } catch (const wait_timeout&) {
      // The next result may look exactly like this one (same author, title and
      // second). The list tells: if its cursor moved on, open that entry.
      if (!shows_first_page(link_.view()) || header_rows(link_.view()) != previous) throw;
      position_.list = back_to_list(from_list("q"), index);
      request_screen(link_, from_list(keys::enter), shows_opened_entry, wait_, "第 " + std::to_string(index) + " 篇文章");
    }
  }

  board_list back_to_list(const std::string& keys, std::int64_t cursor) {
    request_screen(link_, keys, [cursor](const screen& s) { return list_cursor_on(s, cursor); }, wait_, "文章列表");
    return *read_board_list(link_.view());
  }

  void leave() {
    if (position_.at != place::list) position_.list = back_to_list(keys_to_list(position_), position_.open);
    position_.at = place::list;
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
  const scan_progress_fn& progress_;
  std::int64_t first_;
  std::int64_t total_;
  std::vector<scanned_entry>& entries_;
  scan_position position_;
  article_reader reader_{link_, wait_};
  scan_window window_;
  bool one_at_a_time_ = false;  // the entry next opened is read on its own
};

}  // namespace

void scan_articles(bbs_link& link, std::string_view board, std::int64_t first, std::int64_t last,
                   const scan_settings& settings, std::vector<scanned_entry>& entries) {
  const std::int64_t next = first + static_cast<std::int64_t>(entries.size());
  if (next > last) return;
  scanner scan(link, board, settings, first, last, entries);
  scan.run(next, last);
}
