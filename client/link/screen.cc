/*
 * Applies drawing operations to a grid of cells and reads the grid back as UTF-8. Printing goes
 * through put(), which wraps, scrolls and advances the cursor; erasing goes through blank(). Both
 * keep two-column characters whole: a left cell holds the character and the cell after it is
 * marked wide_tail. Readers skip those tails, so a wide character appears once in the text.
 */
#include "client/link/screen.h"

#include <algorithm>
#include <vector>

namespace {

// U+4E2D, for example, takes the three-byte branch and becomes E4 B8 AD.
void append_utf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

}  // namespace

void screen::print(char32_t ch) { put(ch, ch < 0x80 ? 1 : 2); }

// Wrapping happens before writing, not after. ASCII in column 79 leaves col_ at 80 and the row
// unchanged until the next character; a wide character at column 79 does not fit, so it goes to
// the next row.
void screen::put(char32_t ch, int width) {
  if (col_ + width > screen_cols) {
    col_ = 0;
    line_feed();
  }
  auto& row = cells_[row_];
  // Overwriting half of a two-column character leaves its other half blank.
  if (row[col_].wide_tail && col_ > 0) row[col_ - 1] = cell{U' ', false, row[col_ - 1].attr};
  int last = col_ + width - 1;
  // Writing one column over the left half of a wide character at column 10 would leave a stray
  // tail in column 11, so that cell becomes a space.
  if (last + 1 < screen_cols && row[last + 1].wide_tail) row[last + 1] = cell{U' ', false, row[last + 1].attr};
  row[col_] = cell{ch, false, attr_};
  if (width == 2) row[col_ + 1] = cell{0, true, attr_};
  col_ += width;
}

// The column is kept; on the bottom row the contents move up instead of the cursor.
void screen::line_feed() {
  if (row_ + 1 < screen_rows)
    ++row_;
  else
    scroll_up();
}

void screen::backspace() {
  if (col_ > 0) --col_;
}

void screen::move_to(int row, int col) {
  row_ = std::clamp(row, 0, screen_rows - 1);
  col_ = std::clamp(col, 0, screen_cols - 1);
}

void screen::erase_in_line(int mode) {
  // A pending wrap leaves col_ at 80, which is no cell, so erasing treats it as column 79.
  int col = std::min(col_, screen_cols - 1);
  if (mode == 0) blank(row_, col, screen_cols);
  if (mode == 1) blank(row_, 0, col + 1);
  if (mode == 2) blank(row_, 0, screen_cols);
}

void screen::erase_in_display(int mode) {
  if (erase_clears(mode)) ++clears_;
  if (mode == 0) {
    erase_in_line(0);
    for (int r = row_ + 1; r < screen_rows; ++r) blank(r, 0, screen_cols);
  } else if (mode == 1) {
    erase_in_line(1);
    for (int r = 0; r < row_; ++r) blank(r, 0, screen_cols);
  } else if (mode == 2) {
    for (int r = 0; r < screen_rows; ++r) blank(r, 0, screen_cols);
  }
}

// Erased cells take the current attributes, so a background colour set earlier fills the area.
void screen::blank(int row, int begin, int end) {
  auto& cells = cells_[row];
  // Erasing half of a two-column character erases all of it.
  if (begin > 0 && cells[begin].wide_tail) --begin;
  if (end < screen_cols && cells[end].wide_tail) ++end;
  for (int c = begin; c < end; ++c) cells[c] = cell{U' ', false, attr_};
}

void screen::scroll_up() {
  std::move(cells_.begin() + 1, cells_.end(), cells_.begin());
  cells_.back().fill(cell{U' ', false, attr_});
}

// An empty list resets everything, as 0 does. Parameters apply in order, so {0, 1, 31} ends as
// bold with foreground 1 on the default background; unlisted numbers are ignored.
void screen::set_attributes(std::span<const int> params) {
  if (params.empty()) {
    attr_ = cell_attr{};
    return;
  }
  for (int p : params) {
    if (p == 0) attr_ = cell_attr{};
    else if (p == 1) attr_.flags |= attr_bold;
    else if (p == 4) attr_.flags |= attr_underline;
    else if (p == 5) attr_.flags |= attr_blink;
    else if (p == 7) attr_.flags |= attr_reverse;
    else if (p == 22) attr_.flags &= ~attr_bold;
    else if (p == 24) attr_.flags &= ~attr_underline;
    else if (p == 25) attr_.flags &= ~attr_blink;
    else if (p == 27) attr_.flags &= ~attr_reverse;
    else if (p >= 30 && p <= 37) attr_.fg = static_cast<std::uint8_t>(p - 30);
    else if (p == 39) attr_.fg = cell_attr{}.fg;
    else if (p >= 40 && p <= 47) attr_.bg = static_cast<std::uint8_t>(p - 40);
    else if (p == 49) attr_.bg = cell_attr{}.bg;
  }
}

std::string screen::text(int row, int begin, int end) const {
  std::string out;
  const auto& cells = cells_[row];
  for (int c = std::max(begin, 0); c < std::min(end, screen_cols); ++c) {
    if (!cells[c].wide_tail) append_utf8(out, cells[c].ch);
  }
  return out;
}

std::string screen::line(int row) const {
  std::string out = text(row);
  // On a blank row find_last_not_of() gives npos, and adding 1 wraps it to 0, so the whole string
  // is erased.
  out.erase(out.find_last_not_of(' ') + 1);
  return out;
}

// Each row is searched separately, so text that continues on the next row is not matched.
std::optional<screen_pos> screen::find(std::string_view needle) const {
  for (int r = 0; r < screen_rows; ++r) {
    // The row as text, with the column each byte came from.
    std::string row;
    std::vector<int> column_of;
    for (int c = 0; c < screen_cols; ++c) {
      if (cells_[r][c].wide_tail) continue;
      append_utf8(row, cells_[r][c].ch);
      // Only the newly added bytes get column c: a three-byte character at column 4 adds three
      // entries of 4, which turns a byte offset back into a column.
      column_of.resize(row.size(), c);
    }
    auto at = row.find(needle);
    if (at != std::string::npos) return screen_pos{r, column_of[at]};
  }
  return std::nullopt;
}
