#include "client/ptt/list_screen.h"

#include <cctype>
#include <charconv>

#include "util/trim.h"

namespace {

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// "看板《ALLPOST》" or "系列《ALLPOST》" on the title line.
bool read_title_line(const screen& s, board_list& list) {
  std::string line = s.line(0);
  auto open = line.rfind("《");
  auto close = line.rfind("》");
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  std::string before = line.substr(0, open);
  list.searching = before.size() >= 6 && before.compare(before.size() - 6, 6, "系列") == 0;
  list.board = line.substr(open + 3, close - open - 3);
  return true;
}

}  // namespace

const list_entry* board_list::at_cursor() const {
  for (const auto& e : entries)
    if (e.under_cursor) return &e;
  return nullptr;
}

const list_entry* board_list::find(std::int64_t number) const {
  for (const auto& e : entries)
    if (e.number == number) return &e;
  return nullptr;
}

std::optional<list_entry> read_list_entry(const screen& s, int row) {
  list_entry entry;
  std::string number = s.text(row, 0, 7);
  if (!number.empty() && number[0] == '>') {
    entry.under_cursor = true;
    number[0] = ' ';
  }
  std::string_view digits = trim(number);
  if (digits == "★") {
    entry.number = 0;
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
  if (!read_title_line(s, list)) return std::nullopt;
  for (int row = list_first_row; row <= list_last_row; ++row)
    if (auto entry = read_list_entry(s, row)) list.entries.push_back(std::move(*entry));
  return list;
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
