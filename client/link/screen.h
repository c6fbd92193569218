// The 80x24 screen the server draws on. It keeps whole-screen state because the
// server only re-sends cells that changed. Columns follow the server's layout:
// ASCII takes one column and every other character two, whatever a local
// terminal would give it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

inline constexpr int screen_rows = 24;
inline constexpr int screen_cols = 80;

struct cell_attr {
  std::uint8_t fg = 7;
  std::uint8_t bg = 0;
  std::uint8_t flags = 0;  // attr_bold | attr_underline | ...
  bool operator==(const cell_attr&) const = default;
};
inline constexpr std::uint8_t attr_bold = 1, attr_underline = 2, attr_blink = 4, attr_reverse = 8;

struct cell {
  char32_t ch = U' ';
  bool wide_tail = false;  // right half of the two-column character to its left
  cell_attr attr;
};

struct screen_pos {
  int row = 0;
  int col = 0;
  bool operator==(const screen_pos&) const = default;
};

class screen {
 public:
  // Drawing, as the escape-sequence parser asks for it.
  void print(char32_t ch);
  void carriage_return() { col_ = 0; }
  void line_feed();
  void backspace();
  void move_to(int row, int col);  // 0-based, clamped to the screen
  void erase_in_line(int mode);     // 0: cursor to end, 1: start to cursor, 2: whole line
  void erase_in_display(int mode);  // 0: cursor to end, 1: start to cursor, 2: all
  void set_attributes(std::span<const int> params);

  // Reading.
  const cell& at(int row, int col) const { return cells_[row][col]; }
  // Columns [begin, end) of a row as UTF-8; a two-column character counts when its
  // left half is inside. Blank cells read as spaces.
  std::string text(int row, int begin = 0, int end = screen_cols) const;
  // The whole row with trailing blanks removed.
  std::string line(int row) const;
  // Where `needle` first appears, reading rows top to bottom.
  std::optional<screen_pos> find(std::string_view needle) const;
  screen_pos cursor() const { return {row_, col_ < screen_cols ? col_ : screen_cols - 1}; }
  // How many times the whole screen was cleared. The server clears before it
  // redraws everything, so a clear seen after a key marks the start of a frame
  // that owes nothing to what was on screen before.
  std::uint64_t clears() const { return clears_; }
  // Whether erase_in_display(mode) now would count as a clear.
  bool erase_clears(int mode) const { return mode == 2 || (mode == 0 && row_ == 0 && col_ == 0); }

 private:
  void put(char32_t ch, int width);
  void blank(int row, int begin, int end);
  void scroll_up();

  std::array<std::array<cell, screen_cols>, screen_rows> cells_{};
  int row_ = 0;
  int col_ = 0;  // screen_cols means "past the last column": the next character wraps
  cell_attr attr_;
  std::uint64_t clears_ = 0;
};
