#include "client/ptt/article_reader.h"

#include "client/errors.h"
#include "client/ptt/navigation.h"
#include "client/ptt/session_events.h"
#include "client/ptt/typed_text.h"

namespace {

using std::chrono::milliseconds;

// Each further search for an origin line passes one push that quotes it.
constexpr int max_origin_searches = 16;

std::string account_of(std::string_view author) { return std::string(author.substr(0, author.find(' '))); }

// The list cuts long titles with "…"; what it shows must begin the full title.
bool title_matches(std::string_view shown, std::string_view full) {
  constexpr std::string_view ellipsis = "…";
  if (shown.size() >= ellipsis.size() && shown.substr(shown.size() - ellipsis.size()) == ellipsis)
    shown.remove_suffix(ellipsis.size());
  while (!shown.empty() && shown.back() == ' ') shown.remove_suffix(1);
  return full.substr(0, shown.size()) == shown;
}

bool whole_page(const screen& s) { return read_article_page(s).has_value(); }

}  // namespace

list_title split_entry_title(const list_entry& entry) {
  if (auto tagged = split_board_tag(entry.title)) return {tagged->title, tagged->board};
  return {entry.title, ""};
}

bool opens_article(const list_entry& entry, std::string_view board) {
  return (board.empty() || same_name(split_entry_title(entry).board, board)) && entry.author != "-" &&
         entry.mark != "鎖";
}

std::string title_in_list_form(std::string_view title) {
  if (title.substr(0, 4) == "Re: ") {
    std::string out = "R: ";
    out.append(title.substr(4));
    return out;
  }
  return std::string(title);
}

std::string header_rows(const screen& s) { return s.line(0) + "\n" + s.line(1) + "\n" + s.line(2); }

bool shows_first_page(const screen& s) {
  auto page = read_article_page(s);
  return page && page->page == 1;
}

bool shows_opened_entry(const screen& s) {
  return shows_first_page(s) || shows_article_without_content(s) || asks_to_play_movie(s);
}

post_record article_reader::read(const list_entry& shown) {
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

post_record article_reader::first_page_record(const article_page& first, const list_entry& shown) {
  post_record record;
  record.list_date = shown.date;
  record.author = first.author.value_or(shown.author);
  record.title = first.title ? title_in_list_form(*first.title) : title_with_mark(shown, split_entry_title(shown).title);
  return record;
}

bool article_reader::is_entry(const post_record& record, const list_entry& shown) {
  return same_name(account_of(record.author), shown.author) &&
         title_matches(title_with_mark(shown, split_entry_title(shown).title), *record.title);
}

article_page article_reader::as_plain_text() {
  request_screen(link_, from_list("\\3"), whole_page, wait_, "以純文字顯示的文章");
  plain_ = true;
  return *read_article_page(link_.view());
}

article_page article_reader::read_page() {
  article_page page = *read_article_page(link_.view());
  if (page.moves_cursor && !plain_) page = as_plain_text();
  return page;
}

// The origin line closes the article's text; pushes may follow it. It is
// looked for on the first page, then on the last, then by searching
// backwards from the last page's top for the lowest "※ 發信站:" line above.
std::optional<std::string> article_reader::find_origin(const article_page& first) {
  at_end_ = first.at_end;
  if (first.at_end) return first.ip;
  request_screen(link_, from_list("$"), [](const screen& s) {
    auto page = read_article_page(s);
    return page && page->at_end;
  }, wait_, "文章的最後一頁");
  return origin_from_last_page();
}

std::optional<std::string> article_reader::origin_from_last_page() {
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

post_record read_article_under_cursor(bbs_link& link, const list_entry& shown, milliseconds wait) {
  const std::string what = "第 " + std::to_string(shown.number) + " 篇文章";
  request_screen(link, from_list(keys::enter), [](const screen& s) { return shows_first_page(s) || asks_to_play_movie(s); },
                 wait, what);
  if (asks_to_play_movie(link.view())) request_screen(link, "n", shows_first_page, wait, what);
  article_reader reader(link, wait);
  post_record record = reader.read(shown);
  request_screen(link, from_list("q"), [number = shown.number](const screen& s) { return list_cursor_on(s, number); },
                 wait, "文章列表");
  return record;
}
