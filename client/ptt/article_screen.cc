#include "client/ptt/article_screen.h"

#include <charconv>

#include "util/trim.h"

namespace {

bool read_number(std::string_view text, int& out) {
  text = trim(text);
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size() && !text.empty();
}

// "  瀏覽 第 1/4 頁 ( 33%)  目前顯示: 第 01~22 行  …", or "  瀏覽 第 1 頁 (  3%) …"
bool read_status_line(std::string_view line, article_page& page) {
  constexpr std::string_view start = "瀏覽 第 ";
  auto at = line.find(start);
  if (at == std::string_view::npos) return false;
  std::string_view rest = line.substr(at + start.size());
  auto end = rest.find(" 頁");
  if (end == std::string_view::npos) return false;
  std::string_view numbers = rest.substr(0, end);
  auto slash = numbers.find('/');
  if (!read_number(numbers.substr(0, slash), page.page)) return false;
  if (slash != std::string_view::npos && !read_number(numbers.substr(slash + 1), page.pages)) return false;
  rest.remove_prefix(end);
  page.at_end = rest.find("(100%)") != std::string_view::npos;
  page.moves_cursor = rest.find("含移位碼") != std::string_view::npos;
  constexpr std::string_view shown = "目前顯示: 第 ";
  if (auto from = rest.find(shown); from != std::string_view::npos) {
    std::string_view lines = rest.substr(from + shown.size());
    int first = 0;
    if (read_number(lines.substr(0, lines.find('~')), first)) page.first_line = first;
  }
  return true;
}

constexpr std::string_view author_label = " 作者 ";
constexpr std::string_view title_label = " 標題 ";
constexpr std::string_view board_label = " 看板 ";
constexpr int header_value_col = 7;

void read_header_box(const screen& s, article_page& page) {
  // The board floats right on the author's row: " 看板 " and the name. The
  // author's value ends where that label begins.
  int value_end = screen_cols;
  for (int col = screen_cols - 5; col > header_value_col; --col) {
    if (s.text(0, col, col + 6) == board_label) {
      page.board = std::string(trim(s.text(0, col + 6, screen_cols)));
      value_end = col;
      break;
    }
  }
  std::string author(trim(s.text(0, header_value_col, value_end)));
  if (!author.empty()) page.author = author;
  if (s.text(1, 0, 6) == title_label) page.title = std::string(trim(s.text(1, header_value_col, screen_cols)));
}

// The header as the file has it, which the reader shows as plain text:
// "作者: ID (nickname) 看板: Board", "標題: title".
void read_header_lines(const screen& s, article_page& page) {
  std::string first = s.line(0);
  std::string_view author = std::string_view(first).substr(std::string_view("作者: ").size());
  if (auto board = author.rfind(" 看板: "); board != std::string_view::npos) {
    page.board = std::string(trim(author.substr(board + std::string_view(" 看板: ").size())));
    author = author.substr(0, board);
  }
  if (!trim(author).empty()) page.author = std::string(trim(author));
  std::string second = s.line(1);
  if (second.rfind("標題: ", 0) == 0) page.title = std::string(trim(std::string_view(second).substr(8)));
}

// The reader wraps a line too long for the screen, ending the row with a bold
// "\" in its last columns.
bool wraps(const screen& s, int row) {
  for (int col = screen_cols - 1; col >= screen_cols - 3; --col) {
    const cell& c = s.at(row, col);
    if (c.ch == U' ' || c.wide_tail) continue;
    return c.ch == U'\\' && (c.attr.flags & attr_bold);
  }
  return false;
}

// Row `row` with the rows it wraps onto, below the status line.
std::string logical_line(const screen& s, int row) {
  std::string line = s.line(row);
  while (row + 1 < screen_rows - 1 && wraps(s, row)) {
    line.pop_back();  // the "\"
    line += s.line(++row);
  }
  return line;
}

// The address on an origin or forwarder line, or none when `line` is neither.
std::optional<std::string> address_on(std::string_view line) {
  constexpr std::string_view origin = "※ 發信站:";
  constexpr std::string_view from = "來自:";
  constexpr std::string_view forwarder = "※ 轉錄者:";
  if (line.rfind(origin, 0) == 0) {
    auto at = line.find(from);
    if (at == std::string_view::npos) return std::nullopt;  // a crosspost's: its 轉錄者 line follows
    return origin_address(line.substr(at + from.size()));
  }
  if (line.rfind(forwarder, 0) == 0) {
    // "※ 轉錄者: ID (IP country), date": the country is inside the parentheses.
    auto open = line.find('(');
    auto close = line.find(')', open);
    if (open == std::string_view::npos || close == std::string_view::npos) return std::nullopt;
    return origin_address(line.substr(open + 1, close - open - 1));
  }
  return std::nullopt;
}

}  // namespace

std::string origin_address(std::string_view after_from) {
  std::string_view text = trim(after_from);
  auto end = text.find_first_of(" (");
  return std::string(text.substr(0, end));
}

std::optional<article_page> read_article_page(const screen& s) {
  article_page page;
  if (!read_status_line(s.line(screen_rows - 1), page)) return std::nullopt;
  if (page.page == 1) {
    if (s.text(0, 0, 6) == author_label) read_header_box(s, page);
    else if (s.line(0).rfind("作者: ", 0) == 0) read_header_lines(s, page);
  }
  for (int row = screen_rows - 2; row >= 0; --row) {
    // A row that continues the one above is read with it.
    if (row > 0 && wraps(s, row - 1)) continue;
    auto address = address_on(logical_line(s, row));
    if (address && !address->empty()) {
      page.ip = *address;
      break;
    }
  }
  return page;
}

bool shows_article_without_content(const screen& s) {
  std::string last = s.line(screen_rows - 1);
  return last.find("此文章無內容") != std::string::npos && last.find("按任意鍵繼續") != std::string::npos;
}

bool asks_to_play_movie(const screen& s) {
  return s.line(screen_rows - 1).find("這份文件是可播放的文字動畫") != std::string::npos;
}

bool plays_movie(const screen& s) { return s.line(screen_rows - 1).find("動畫播放中") != std::string::npos; }
