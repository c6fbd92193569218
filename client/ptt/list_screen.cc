#include "client/ptt/list_screen.h"

#include <cctype>
#include <charconv>
#include <optional>

#include "client/ptt/session_events.h"
#include "util/trim.h"

namespace {

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// "看板《ALLPOST》" or "系列《ALLPOST》" at the right of the title line, when
// the line has room for it after the moderators and the board's title.
void read_title_line(const screen& s, board_list& list) {
  std::string line = s.line(0);
  auto open = line.rfind("《");
  auto close = line.rfind("》");
  if (open == std::string::npos || close == std::string::npos || close < open) return;
  std::string before = line.substr(0, open);
  list.searching = before.size() >= 6 && before.compare(before.size() - 6, 6, "系列") == 0;
  list.board = line.substr(open + 3, close - open - 3);
}

// The help line under the list, drawn after everything above it.
bool list_help_line(const screen& s, std::string_view name) {
  std::string last = s.text(screen_rows - 1, 0, 12);
  return last.find(name) != std::string::npos;
}

// Where the cursor covers the first digits of its entry's number, the entries
// around it tell the number: they are numbered one after the other.
void restore_cursor_number(board_list& list, const std::vector<int>& rows, const std::vector<std::string>& shown) {
  for (std::size_t i = 0; i < list.entries.size(); ++i) {
    list_entry& cursor = list.entries[i];
    if (!cursor.under_cursor || cursor.pinned) continue;
    for (std::size_t j = 0; j < list.entries.size(); ++j) {
      const list_entry& other = list.entries[j];
      if (j == i || other.pinned) continue;
      const std::int64_t number = other.number + (rows[i] - rows[j]);
      const std::string digits = std::to_string(number);
      if (number > 0 && digits.size() >= shown[i].size() &&
          digits.compare(digits.size() - shown[i].size(), shown[i].size(), shown[i]) == 0)
        cursor.number = number;
      break;
    }
  }
}

}  // namespace

const list_entry* board_list::at_cursor() const {
  for (const auto& e : entries)
    if (e.under_cursor) return &e;
  return nullptr;
}

const list_entry* board_list::find(std::int64_t number) const {
  for (const auto& e : entries)
    if (e.number == number && !e.pinned) return &e;
  return nullptr;
}

std::int64_t board_list::newest_shown() const {
  std::int64_t newest = 0;
  for (const auto& e : entries)
    if (!e.pinned && e.number > newest) newest = e.number;
  return newest;
}

std::optional<list_entry> read_list_entry(const screen& s, int row) {
  list_entry entry;
  int number_from = 0;
  if (s.at(row, 0).ch == U'>') {
    entry.under_cursor = true;
    number_from = 1;
  } else if (s.at(row, 0).ch == U'●') {
    entry.under_cursor = true;
    number_from = 2;
  }
  std::string number = s.text(row, number_from, 7);
  std::string_view digits = trim(number);
  if (digits == "★") {
    entry.number = 0;
    entry.pinned = true;
  } else if (all_digits(digits)) {
    std::from_chars(digits.data(), digits.data() + digits.size(), entry.number);
  } else {
    return std::nullopt;
  }
  entry.date = s.text(row, 11, 16);
  // A date is "MM/DD" with the month space-padded.
  if (entry.date.size() != 5 || entry.date[2] != '/') return std::nullopt;
  entry.author = std::string(trim(s.text(row, 17, 30)));
  entry.mark = std::string(trim(s.text(row, 30, 32)));
  entry.title = std::string(trim(s.text(row, 33, screen_cols)));
  return entry;
}

std::optional<board_list> read_board_list(const screen& s) {
  std::string header = s.line(2);
  if (header.find("編號") == std::string::npos || header.find("作  者") == std::string::npos)
    return std::nullopt;
  board_list list;
  read_title_line(s, list);
  std::vector<int> rows;
  std::vector<std::string> shown;  // the digits as the screen shows them
  std::optional<screen_pos> cursor_home;  // where the server leaves its cursor after drawing the list's
  for (int row = list_first_row; row <= list_last_row; ++row) {
    if (auto entry = read_list_entry(s, row)) {
      if (entry->under_cursor) cursor_home = screen_pos{row, s.at(row, 0).ch == U'●' ? 1 : 0};
      rows.push_back(row);
      shown.push_back(entry->pinned ? std::string() : std::to_string(entry->number));
      list.entries.push_back(std::move(*entry));
    }
  }
  // Whole once the help line, the last row, is there, or a message over it;
  // or, after a jump within the page (whose prompt takes the help line's row
  // away), once the server has put its cursor back on the list's cursor, the
  // last thing it sends.
  if (!list_help_line(s, "文章選讀") && !shows_message(s) && !(cursor_home && s.cursor() == *cursor_home))
    return std::nullopt;
  restore_cursor_number(list, rows, shown);
  return list;
}

bool list_cursor_on(const screen& s, std::int64_t number) {
  auto list = read_board_list(s);
  const list_entry* cursor = list ? list->at_cursor() : nullptr;
  return cursor && cursor->number == number;
}

bool is_mailbox_list(const screen& s) {
  return s.line(2).find("編號") != std::string::npos && list_help_line(s, "鴻雁往返");
}

std::optional<tagged_title> split_board_tag(std::string_view list_title) {
  std::string_view text = trim(list_title);
  if (text.empty() || text.back() != ')') return std::nullopt;
  auto open = text.rfind('(');
  if (open == std::string_view::npos) return std::nullopt;
  std::string_view board = text.substr(open + 1, text.size() - open - 2);
  if (board.empty()) return std::nullopt;
  for (char c : board)
    if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7e) return std::nullopt;
  std::string_view title = text.substr(0, open);
  while (!title.empty() && title.back() == ' ') title.remove_suffix(1);
  return tagged_title{std::string(title), std::string(board)};
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string title_with_mark(const list_entry& entry, std::string_view title) {
  std::string out;
  if (entry.mark == "R:") out = "R: ";
  else if (entry.mark == "轉") out = "Fw: ";
  out.append(title);
  return out;
}
