#include "app/report.h"

#include <cmath>
#include <cstdint>

#include "util/trim.h"

namespace {

std::string elapsed_text(double seconds) {
  // Whole seconds rounded up; a clock set back gives a negative T, shown with
  // minutes toward zero and seconds in 0..59.
  std::int64_t t = std::isfinite(seconds) ? static_cast<std::int64_t>(std::ceil(seconds)) : 0;
  std::int64_t minutes = t / 60;
  std::int64_t rest = ((t % 60) + 60) % 60;
  std::string text = "共耗時";
  if (minutes > 0) text += " " + std::to_string(minutes) + " 分";
  text += " " + std::to_string(rest) + " 秒執行完畢";
  return text;
}

}  // namespace

void report::line(std::string_view text) {
  publish_content_ += text;
  publish_content_ += new_line;
}

void report::indented_block(std::string_view block) {
  block = trim(block);
  for (;;) {
    size_t end = block.find(new_line);
    publish_content_ += "    ";
    publish_content_ += block.substr(0, end);
    publish_content_ += new_line;
    if (end == std::string_view::npos) break;
    block.remove_prefix(end + new_line.size());
  }
}

void report::begin(std::string_view version) {
  if (started_) return;
  started_ = true;
  line("此內容由抓超貼程式產生並張貼");
  line("由 Vintrel 透過 Loomtel 開發");
  line("");
  line("Loomtel 版本: " + std::string(version));
}

void report::append_board_section(const board_section& section, const ordered_map& author_list,
                                  const ordered_map& ip_list) {
  const std::string board(section.board);
  const std::string date(section.current_date);
  line("");
  line("◆ " + board + " 板超貼結果" + elapsed_text(section.elapsed_seconds));
  line("");
  line("    蒐集範圍為 ALLPOST 搜尋 (" + board + ") 情況下編號 " +
       std::to_string(section.start_index) + " ~ " + std::to_string(section.end_index));
  line("    共 " + std::to_string(section.end_index - section.start_index + 1) + " 篇文章");
  line("");

  std::string authors;
  for (const ordered_map::entry& author : author_list) {
    if (static_cast<std::int64_t>(author.values.size()) <= section.max_post) continue;
    if (!authors.empty()) authors += new_line;
    for (std::string_view title : author.values) {
      authors.append(date).append(" ").append(author.key);
      authors.append(title.starts_with("R:") ? " " : " □ ").append(title).append(new_line);
    }
  }
  if (authors.empty())
    line("    ◆ 無人違反超貼板規");
  else
    indented_block(authors);

  std::string ips;
  for (const ordered_map::entry& ip : ip_list) {
    if (static_cast<std::int64_t>(ip.values.size()) <= section.max_post) continue;
    ips.append("IP: ").append(ip.key).append(new_line);
    for (std::string_view text : ip.values) ips.append(date).append(" ").append(text).append(new_line);
  }
  if (ips.empty()) {
    line("");
    line("    ◆ 沒有發現特定 IP 有 " + std::to_string(section.max_post + 1) + " 篇以上文章");
  } else {
    indented_block(ips);
  }
}

void report::append_footer(std::string_view source_code_address, std::string_view download_address) {
  line("");
  line("超貼工具原始碼");
  line(source_code_address);
  line("超貼工具直接打包下載");
  line(download_address);
}

std::string make_title(std::string_view board, std::string_view date) {
  return std::string(board) + " " + std::string(date) + " 超貼結果";
}
