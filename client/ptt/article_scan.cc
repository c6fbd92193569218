#include "client/ptt/article_scan.h"

#include "client/errors.h"
#include "client/ptt/article_reader.h"
#include "client/ptt/article_screen.h"
#include "client/ptt/deleted_entries.h"
#include "client/ptt/navigation.h"
#include "client/ptt/scan_place.h"
#include "client/ptt/scan_window.h"

namespace {

using std::chrono::milliseconds;

// "第 12 篇 (alice 12/14「[食記] 午餐 (Food)」)"
std::string describe(const list_entry& e) {
  std::string text = "第 " + std::to_string(e.number) + " 篇 (";
  text.append(e.author).append(" ").append(e.date).append("「").append(e.title).append("」)");
  return text;
}

bool same_entry(const list_entry& a, const list_entry& b) {
  return a.number == b.number && a.date == b.date && a.author == b.author && a.title == b.title;
}

// The walk over the results, entry by entry: an entry not opened is taken
// from the list, an article is opened alone or, with a window, among
// requests sent ahead (scan_window).
class scanner {
 public:
  scanner(bbs_link& link, std::string_view board, const scan_settings& settings, std::int64_t first,
          std::int64_t last, std::vector<scanned_entry>& entries)
      : link_(link),
        board_(board),
        progress_(settings.progress),
        first_(first),
        total_(last - first + 1),
        entries_(entries),
        place_(link, settings.wait),
        window_(link, board, settings, place_) {}

  void run(std::int64_t next, std::int64_t last) {
    place_.jump(next);
    if (!entries_.empty()) check_numbering(next);
    for (std::int64_t index = next; index <= last;) {
      if (window_.size() > 1 && !one_at_a_time_) {
        index = read_ahead(index, last);
        continue;
      }
      one_at_a_time_ = false;
      read_alone(index);
      ++index;
    }
    place_.leave();
  }

 private:
  void read_alone(std::int64_t index) {
    const list_entry* on_list = place_.listed(index);
    if (!on_list) {
      place_.to_list_at(index);
      on_list = place_.at().list.find(index);
    }
    if (!on_list) throw bbs_error("搜尋結果第 " + std::to_string(index) + " 篇不在列表上");
    const list_entry shown = *on_list;
    if (!opens_article(shown, board_)) {
      take_unopened(shown);
      return;
    }
    place_.open(index);
    if (shows_article_without_content(link_.view())) {
      // Its code, from the box of 'Q' on the list: its board may still
      // have it.
      take_without_content(shown, place_.code_of_open(index));
    } else {
      scanned_entry out = entry_from_list(shown);
      out.record = place_.read_open(shown);
      add(std::move(out));
    }
  }

  // Entries from `start` on, read with requests sent ahead; what they left
  // unread (an origin line, a code) read alone. Returns the first entry not
  // read.
  std::int64_t read_ahead(std::int64_t start, std::int64_t last) {
    scan_window::row row = window_.read(start, last, [this](std::int64_t index, const article_read* read) {
      if (read) take_read(*read);
      else take_unopened(*place_.listed(index));
    });
    one_at_a_time_ = row.out_of_step || row.end == start;
    auto read = row.read.begin();
    for (std::int64_t index = row.from; index < row.end; ++index) {
      if (read == row.read.end() || read->shown.number != index) {
        take_unopened(*place_.listed(index));
        continue;
      }
      article_read& t = *read++;
      if (t.content_gone && !t.aid) t.aid = place_.code_of(index);
      if (!t.content_gone && !t.origin_known) {
        t.page.ip = place_.origin_of(t.shown, t.header);
        t.origin_known = true;
      }
      take_read(t);
    }
    return row.end;
  }

  void take_read(const article_read& t) {
    if (t.content_gone) {
      take_without_content(t.shown, t.aid.value_or(""));
      return;
    }
    scanned_entry out = entry_from_list(t.shown);
    out.record = t.record;
    out.record.ip = t.page.ip;
    add(std::move(out));
  }

  // An entry that is not opened is taken from the list: another board's, a
  // deleted one, a locked article.
  void take_unopened(const list_entry& shown) {
    scanned_entry out = entry_from_list(shown);
    if (!board_.empty() && !same_name(out.board, board_)) {
      out.other_board = true;
    } else {
      out.record.author = shown.author;
      out.record.title = title_with_mark(shown, split_entry_title(shown).title);
      if (shown.author == "-") {
        // "(本文已被刪除) [author]" or "<author>": by whom, and whose.
        auto line = read_deleted_line(shown);
        out.record.delete_status = line ? line->by : data_type::post_delete_status::UNKNOWN;
        if (line) out.record.author = line->author;
      }
    }
    add(std::move(out));
  }

  void take_without_content(const list_entry& shown, std::string aid) {
    scanned_entry out = entry_from_list(shown);
    out.content_gone = true;
    out.record.author = shown.author;
    out.record.title = title_with_mark(shown, split_entry_title(shown).title);
    out.aid = std::move(aid);
    add(std::move(out));
  }

  // Resuming on a new connection: the last entry read must be the same entry
  // at the same number, or the results were renumbered meanwhile (ALLPOST
  // trimmed) and every index after it would be another article.
  void check_numbering(std::int64_t next) {
    const list_entry& before = entries_.back().shown;
    if (!place_.at().list.find(next - 1)) place_.jump(next - 1);
    const list_entry* now = place_.at().list.find(next - 1);
    if (!now || !same_entry(*now, before))
      throw bbs_error("重新連線後搜尋結果的編號變了: " + describe(before) + " 現在是 " +
                      (now ? describe(*now) : std::string("不在列表上")) +
                      "；ALLPOST 可能整理過，接下去讀會算錯文章，請重新執行");
  }

  // The entry as the list shows it: its number, board and list date.
  static scanned_entry entry_from_list(const list_entry& shown) {
    scanned_entry out;
    out.index = shown.number;
    out.board = split_entry_title(shown).board;
    out.shown = shown;
    out.record.list_date = shown.date;
    return out;
  }

  void add(scanned_entry entry) {
    entries_.push_back(std::move(entry));
    if (progress_) progress_(entries_.back().index - first_ + 1, total_);
  }

  bbs_link& link_;
  std::string board_;
  const scan_progress_fn& progress_;
  std::int64_t first_;
  std::int64_t total_;
  std::vector<scanned_entry>& entries_;
  scan_place place_;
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
