#include "client/ptt/article_screen.h"

#include <charconv>

#include "util/trim.h"

namespace {

// "  瀏覽 第 1/4 頁 ( 33%)  目前顯示: …"
bool read_status_line(std::string_view line, article_page& page) {
  auto at = line.find("瀏覽 第 ");
  if (at == std::string_view::npos) return false;
  std::string_view rest = line.substr(at + std::string_view("瀏覽 第 ").size());
  auto slash = rest.find('/');
  auto end = rest.find(" 頁");
  if (slash == std::string_view::npos || end == std::string_view::npos || end < slash) return false;
  auto number = [](std::string_view text, int& out) {
    text = trim(text);
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && ptr == text.data() + text.size();
  };
  if (!number(rest.substr(0, slash), page.page) || !number(rest.substr(slash + 1, end - slash - 1), page.pages))
    return false;
  page.at_end = rest.find("(100%)") != std::string_view::npos;
  return true;
}

constexpr std::string_view author_label = " 作者 ";
constexpr std::string_view title_label = " 標題 ";
constexpr std::string_view board_label = " 看板 ";
constexpr int header_value_col = 7;

void read_header(const screen& s, article_page& page) {
  if (s.text(0, 0, 6) != author_label) return;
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

}  // namespace

std::string origin_address(std::string_view after_from) {
  std::string_view text = trim(after_from);
  auto end = text.find_first_of(" (");
  return std::string(text.substr(0, end));
}

std::optional<article_page> read_article_page(const screen& s) {
  article_page page;
  if (!read_status_line(s.line(screen_rows - 1), page)) return std::nullopt;
  if (page.page == 1) read_header(s, page);
  for (int row = screen_rows - 2; row >= 0; --row) {
    std::string line = s.line(row);
    if (line.rfind("※ 發信站:", 0) != 0) continue;
    auto from = line.find("來自:");
    if (from == std::string::npos) continue;
    std::string address = origin_address(std::string_view(line).substr(from + std::string_view("來自:").size()));
    if (!address.empty()) page.ip = address;
    break;
  }
  return page;
}

bool shows_article_without_content(const screen& s) {
  std::string last = s.line(screen_rows - 1);
  return last.find("此文章無內容") != std::string::npos && last.find("按任意鍵繼續") != std::string::npos;
}
