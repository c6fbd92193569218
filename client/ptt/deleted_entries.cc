#include "client/ptt/deleted_entries.h"

#include <algorithm>
#include <deque>
#include <map>
#include <utility>

#include "client/errors.h"
#include "client/ptt/article_reader.h"
#include "client/ptt/entry_matching.h"
#include "client/ptt/navigation.h"
#include "client/ptt/session_events.h"
#include "util/board_dates.h"

namespace {

using status = data_type::post_delete_status;
using std::chrono::milliseconds;

constexpr std::string_view deleted_title = "(本文已被刪除) ";

// Day of a non-leap year for a list date ("12/14", " 1/05"); -1 when it is not a date.
int day_of_year(std::string_view date) {
  static constexpr int before_month[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  auto read = read_list_date(date);
  if (!read) return -1;
  return before_month[static_cast<unsigned>(read->month()) - 1] + static_cast<int>(static_cast<unsigned>(read->day()));
}

// Whether `date` lies from `earliest` to a week after it, across New Year too.
bool within_week_from(std::string_view date, int earliest) {
  int day = day_of_year(date);
  if (day < 0) return false;
  int ahead = ((day - earliest) % 365 + 365) % 365;
  return ahead <= 7;
}

// The lines of a board's list, oldest first, pinned ones left out, from the
// newest back to the first line of the day `earliest`: the newest page first,
// then the pages before it, their jumps sent ahead (a jump off the page puts
// the entry 10 rows below the top: a jump to 10 before a page's top shows the
// 20 before it), up to `window` in flight, until a line older than that day
// shows. A page out of step (another user's message) starts the step again.
std::vector<list_entry> read_board_lines(bbs_link& link, const std::string& board, int earliest, int window,
                                         milliseconds wait, bool entered) {
  if (!entered) {
    go_to_main_menu(link, wait);
    if (enter_board(link, board, wait).entries.empty()) return {};  // "沒有文章"
  }
  request_screen(link, from_list("$"), [](const screen& s) {
    auto list = read_board_list(s);
    return list && !list->entries.empty() && list->entries.back().under_cursor;
  }, wait, "看板 " + board + " 的最後一頁");
  std::map<std::int64_t, list_entry> lines;
  std::int64_t asked_top = 0;  // the top of the last page read or asked for
  bool done = false;
  auto take = [&](const board_list& page) {
    bool older_seen = false;
    std::int64_t top = 0;
    for (const list_entry& entry : page.entries) {
      if (entry.pinned) continue;
      if (top == 0) top = entry.number;
      if (within_week_from(entry.date, earliest)) lines[entry.number] = entry;
      else older_seen = true;
    }
    if (older_seen || top <= 1) done = true;
    if (asked_top == 0) asked_top = top;
  };
  take(*read_board_list(link.view()));
  std::deque<std::int64_t> flying;  // the entries jumped to
  while (!flying.empty() || (!done && asked_top > 1)) {
    while (!done && asked_top > 1 && static_cast<int>(flying.size()) < std::max(window, 1)) {
      const std::int64_t target = std::max<std::int64_t>(asked_top - 10, 1);
      link.send_ahead(from_list(jump_keys(target)));
      flying.push_back(target);
      asked_top = std::max<std::int64_t>(target - 10, 1);
    }
    const std::int64_t target = flying.front();
    flying.pop_front();
    const std::string what = "看板 " + board + " 第 " + std::to_string(target) + " 篇的列表";
    if (!link.next_frame([target](const screen& s) { return list_cursor_on(s, target); }, wait, what) || shows_message(link.view()) || asks_to_chat(link.view())) {
      link.drain(wait, [](const screen& s) { return read_board_list(s) || asks_for_any_key(s) || asks_to_chat(s); });
      throw interrupted_by_user("讀取" + what + "時畫面不如預期");
    }
    // Pages asked for past the day are taken, not read.
    if (!done) take(*read_board_list(link.view()));
  }
  std::vector<list_entry> oldest_first;
  for (auto& [number, line] : lines) oldest_first.push_back(std::move(line));
  return oldest_first;
}

// The codes of copies without content looked up on their board's list, up
// to `window` in flight: each lands on its article's line, or on the notice
// that the board has no such code, which the next lookup's Ctrl-C passes.
// Returns the copies whose board shows a live article of their author there.
std::vector<scanned_entry*> on_their_board(bbs_link& link, const std::vector<scanned_entry*>& copies, int window,
                                           milliseconds wait) {
  auto landed = [](const screen& s) { return read_board_list(s) || asks_for_any_key(s); };
  std::vector<row_request> row;
  for (const scanned_entry* copy : copies) {
    std::string keys(copy->aid);  // "#…": the key of the code's prompt, then the code
    row.push_back({from_list(keys.append(keys::enter)), landed, "文章代碼 " + copy->aid});
  }
  std::vector<scanned_entry*> found;
  const std::size_t done = request_row(link, row, [&](std::size_t i) {
    auto list = read_board_list(link.view());
    const list_entry* at = list ? list->at_cursor() : nullptr;
    if (at && at->author != "-" && same_name(at->author, copies[i]->shown.author)) found.push_back(copies[i]);
    return list || asks_for_any_key(link.view());
  }, window, wait);
  if (done < row.size()) throw interrupted_by_user("查詢" + row[done].what + "時畫面不如預期");
  return found;
}

// A copy without content whose board still has its article (by its code):
// read there. False when the board has no live article of that code.
bool read_on_its_board(bbs_link& link, scanned_entry& copy, milliseconds wait) {
  std::string keys(copy.aid);  // "#…": the key of the code's prompt, then the code
  keys.append(keys::enter);
  request_screen(link, from_list(keys), [](const screen& s) { return read_board_list(s) || asks_for_any_key(s); }, wait,
               "文章代碼 " + copy.aid);
  if (asks_for_any_key(link.view())) {  // "找不到這個文章代碼…": deleted, or gone
    request_screen(link, " ", [](const screen& s) { return read_board_list(s).has_value(); }, wait, "文章列表");
    return false;
  }
  const board_list list = *read_board_list(link.view());
  const list_entry* found = list.at_cursor();
  if (!found || found->author == "-" || !same_name(found->author, copy.shown.author)) return false;
  post_record record = read_article_under_cursor(link, *found, wait);
  record.list_date = copy.shown.date;  // the date ALLPOST lists, which the day search used
  copy.record = std::move(record);
  copy.record.delete_status = status::NOT_DELETED;
  return true;
}

}  // namespace

std::optional<deleted_line> read_deleted_line(const list_entry& entry) {
  if (entry.author != "-") return std::nullopt;
  std::string_view title = entry.title;
  deleted_line line;
  line.date = entry.date;
  if (title.substr(0, deleted_title.size()) == deleted_title && title.size() > deleted_title.size() + 2 &&
      title[deleted_title.size()] == '[' && title.back() == ']') {
    line.by = status::AUTHOR;
    line.author = std::string(title.substr(deleted_title.size() + 1, title.size() - deleted_title.size() - 2));
    return line;
  }
  auto open = title.rfind('<');
  auto close = title.rfind('>');
  if (open != std::string_view::npos && close != std::string_view::npos && close > open + 1 &&
      close == title.size() - 1) {
    line.by = status::MODERATOR;
    line.author = std::string(title.substr(open + 1, close - open - 1));
    return line;
  }
  return std::nullopt;  // a reason that names nobody
}

void resolve_deletions(bbs_link& link, std::vector<scanned_entry>& entries, int window, milliseconds wait) {
  // Each board's results, articles and copies without content alike: the
  // articles still there place the copies among the board's lines.
  std::map<std::string, std::vector<scanned_entry*>> by_board;
  for (scanned_entry& entry : entries) {
    if (entry.content_gone) entry.record.delete_status = status::UNKNOWN;
    if (!entry.other_board && !entry.board.empty()) by_board[entry.board].push_back(&entry);
  }
  for (auto& [board, results] : by_board) {
    // A copy whose board still has its article is no deleted one: it is read
    // there (a crosspost, on a server whose ALLPOST keeps no file for one).
    std::vector<scanned_entry*> copies, coded;
    for (scanned_entry* copy : results) {
      if (!copy->content_gone) continue;
      copies.push_back(copy);
      if (!copy->aid.empty()) coded.push_back(copy);
    }
    bool entered = false;
    try {
      if (!coded.empty()) {
        go_to_main_menu(link, wait);
        if (enter_board(link, board, wait).entries.empty()) continue;  // "沒有文章": UNKNOWN
        entered = true;
        for (scanned_entry* copy : on_their_board(link, coded, window, wait))
          if (read_on_its_board(link, *copy, wait))
            copies.erase(std::find(copies.begin(), copies.end(), copy));
      }
    } catch (const no_such_board&) {
      continue;  // the original board is gone: UNKNOWN
    }
    if (copies.empty()) continue;
    // The copies' earliest day, the year's turn allowed for: the one that all
    // the others follow within a week.
    int earliest = -1;
    for (const scanned_entry* candidate : copies) {
      int day = day_of_year(candidate->record.list_date.value_or(""));
      if (day < 0) continue;
      bool first = std::all_of(copies.begin(), copies.end(), [day](const scanned_entry* other) {
        return within_week_from(other->record.list_date.value_or(""), day);
      });
      if (first) {
        earliest = day;
        break;
      }
    }
    if (earliest < 0) continue;  // the copies' dates make no sense: UNKNOWN
    std::vector<list_entry> lines;
    try {
      lines = read_board_lines(link, board, earliest, window, wait, entered);
    } catch (const no_such_board&) {
      continue;  // the original board is gone: UNKNOWN
    }
    match_board_lines(results, lines);
  }
}
