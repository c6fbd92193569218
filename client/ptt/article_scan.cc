#include "client/ptt/article_scan.h"

#include <cctype>

#include "client/errors.h"
#include "client/ptt/article_screen.h"
#include "client/ptt/list_screen.h"
#include "client/ptt/navigation.h"

namespace {

using std::chrono::milliseconds;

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

// Keys that leave the reader and put the list's cursor on entry `number`.
// Appended, not "literal" + std::string: g++ 12 at -O3 reports a false
// -Wrestrict for that (GCC bug 105651).
std::string jump_keys(std::string_view leave, std::int64_t number) {
  std::string keys(leave);
  keys.append(std::to_string(number)).append("\r");
  return keys;
}

class scanner {
 public:
  scanner(bbs_link& link, milliseconds wait, const scan_progress_fn& progress, std::int64_t first,
          std::int64_t last, std::vector<scanned_entry>& entries)
      : link_(link), wait_(wait), progress_(progress), first_(first), total_(last - first + 1), entries_(entries) {}

  void run(std::int64_t first, std::int64_t last) {
    board_list list = jump_to(link_, first, wait_);
    std::int64_t index = first;
    while (index <= last) {
      // One list page: open its first wanted entry, then go from article to article.
      open(index);
      for (;;) {
        const list_entry* entry = list.find(index);
        if (!entry) throw bbs_error("搜尋結果第 " + std::to_string(index) + " 篇不在列表上");
        bool more_on_page = index < last && list.find(index + 1) != nullptr;
        if (shows_article_without_content(link_.view())) {
          take_without_content(*entry);
          if (index == last) {
            back_to_list(" ", index);
            return;
          }
          list = back_to_list(jump_keys(" ", index + 1), index + 1);
          ++index;
          break;
        }
        take_article(*entry);
        if (index == last) {
          back_to_list("q", index);
          return;
        }
        if (!more_on_page) {
          list = back_to_list(jump_keys("q", index + 1), index + 1);
          ++index;
          break;
        }
        next_article(index + 1);
        ++index;
      }
    }
  }

 private:
  static bool article_or_gone(const screen& s) {
    auto page = read_article_page(s);
    return (page && page->page == 1) || shows_article_without_content(s);
  }

  void open(std::int64_t index) {
    link_.request("\r", article_or_gone, wait_, "第 " + std::to_string(index) + " 篇文章");
    shown_ = header_rows(link_.view());
  }

  void next_article(std::int64_t index) {
    std::string previous = shown_;
    auto next = [&previous](const screen& s) {
      if (shows_article_without_content(s)) return true;
      auto page = read_article_page(s);
      return page && page->page == 1 && header_rows(s) != previous;
    };
    // At the article's end the reader's "next" key opens the next result.
    try {
      link_.request(at_end_ ? " " : "$ ", next, wait_, "下一篇文章");
    } catch (const wait_timeout&) {
      // The next result may look exactly like this one (same author, title and
      // second). The list tells: if its cursor moved on, open that entry.
      auto page = read_article_page(link_.view());
      if (!page || page->page != 1 || header_rows(link_.view()) != previous) throw;
      back_to_list("q", index);
      open(index);
    }
    shown_ = header_rows(link_.view());
  }

  board_list back_to_list(const std::string& keys, std::int64_t cursor) {
    auto at = [cursor](const screen& s) {
      auto list = read_board_list(s);
      const list_entry* c = list ? list->at_cursor() : nullptr;
      return c && c->number == cursor;
    };
    link_.request(keys, at, wait_, "文章列表");
    return *read_board_list(link_.view());
  }

  void take_without_content(const list_entry& entry) {
    list_title shown = split_entry_title(entry);
    scanned_entry out;
    out.index = entry.number;
    out.content_gone = true;
    out.board = shown.board;
    out.record.author = entry.author;
    out.record.title = title_with_mark(entry, shown.title);
    out.record.list_date = entry.date;
    add(std::move(out));
  }

  void take_article(const list_entry& entry) {
    article_page first = *read_article_page(link_.view());
    list_title shown = split_entry_title(entry);
    scanned_entry out;
    out.index = entry.number;
    out.board = shown.board;
    out.record.list_date = entry.date;
    out.record.author = first.author.value_or(entry.author);
    out.record.title = first.title ? title_in_list_form(*first.title) : title_with_mark(entry, shown.title);
    if (!same_name(account_of(out.record.author), entry.author) ||
        !title_matches(title_with_mark(entry, shown.title), *out.record.title))
      throw bbs_error("第 " + std::to_string(entry.number) + " 篇打開的文章 (" + out.record.author + " 的「" +
                      *out.record.title + "」) 與列表上的「" + entry.title + "」不符");
    out.record.ip = find_origin(first);
    add(std::move(out));
  }

  // The origin line closes the article's text; pushes may follow it, so it
  // is looked for from the last page back.
  std::optional<std::string> find_origin(const article_page& first) {
    at_end_ = first.at_end;
    if (first.at_end) return first.ip;
    auto last_page = [](const screen& s) {
      auto page = read_article_page(s);
      return page && page->at_end;
    };
    link_.request("$", last_page, wait_, "文章的最後一頁");
    at_end_ = true;
    article_page page = *read_article_page(link_.view());
    while (!page.ip && page.page > 1) {
      int from = page.page;
      auto earlier = [from](const screen& s) {
        auto p = read_article_page(s);
        return p && p->page < from;
      };
      link_.request(keys::page_up, earlier, wait_, "文章的前一頁");
      at_end_ = false;
      page = *read_article_page(link_.view());
    }
    return page.ip;
  }

  void add(scanned_entry entry) {
    entries_.push_back(std::move(entry));
    if (progress_) progress_(entries_.back().index - first_ + 1, total_);
  }

  bbs_link& link_;
  milliseconds wait_;
  const scan_progress_fn& progress_;
  std::int64_t first_;
  std::int64_t total_;
  std::vector<scanned_entry>& entries_;
  std::string shown_;  // the open article's header rows
  bool at_end_ = false;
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

void scan_articles(bbs_link& link, std::int64_t first, std::int64_t last, milliseconds wait,
                   const scan_progress_fn& progress, std::vector<scanned_entry>& entries) {
  const std::int64_t next = first + static_cast<std::int64_t>(entries.size());
  if (next > last) return;
  scanner scan(link, wait, progress, first, last, entries);
  scan.run(next, last);
}
