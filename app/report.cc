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
  std::string minutes_text = minutes > 0 ? " " + std::to_string(minutes) + " 分" : "";
  return "共耗時" + minutes_text + " " + std::to_string(rest) + " 秒執行完畢";
}

bool over(std::uint32_t count, std::int64_t max_post) { return static_cast<std::int64_t>(count) > max_post; }

// Appends a flagged block straight into the report, each line after four
// spaces, as if the block's text had been trimmed whole and split at its CR
// LFs. Every line but the empty ones holds a mark that is not white space, so
// the trim reaches into the first line and back from the end only, where it
// also drops trailing empty lines.
class block_writer {
 public:
  explicit block_writer(std::string& out) : out_(out) {}

  void line(std::initializer_list<std::string_view> parts) {
    out_ += "    ";
    const size_t begin = out_.size();
    for (std::string_view part : parts) append_indenting_line_ends(part);
    if (!started_) {
      started_ = true;
      text_begin_ = begin;
      std::string_view written = std::string_view(out_).substr(begin);
      out_.erase(begin, static_cast<size_t>(trim(written).data() - written.data()));
    }
    out_ += new_line;
  }
  bool started() const { return started_; }

  // Ends the block; false when it had no line.
  bool finish() {
    if (!started_) return false;
    std::string_view written = std::string_view(out_).substr(text_begin_);
    std::string_view kept = trim(written);
    out_.resize(text_begin_ + (kept.empty() ? 0 : static_cast<size_t>(kept.end() - written.begin())));
    out_ += new_line;
    return true;
  }

 private:
  void append_indenting_line_ends(std::string_view text) {
    // A CR LF inside a title starts a line of the block too, and gets its indent.
    for (size_t end; (end = text.find(new_line)) != std::string_view::npos;) {
      out_.append(text.substr(0, end)).append(new_line).append("    ");
      text.remove_prefix(end + new_line.size());
    }
    out_ += text;
  }

  std::string& out_;
  bool started_ = false;
  size_t text_begin_ = 0;
};

}  // namespace

void report::line(std::string_view text) {
  publish_content_ += text;
  publish_content_ += new_line;
}

void report::begin(std::string_view version) {
  if (started_) return;
  started_ = true;
  for (std::string_view opening : report_opening) line(opening);
  line("");
  line("Loomtel 版本: " + std::string(version));
}

void report::append_board_section(const board_section& section,
                                  const ordered_map<std::string_view>& author_list,
                                  const ordered_map<ip_line>& ip_list) {
  const std::string board(section.board);
  line("");
  line("◆ " + board + " 板超貼結果" + elapsed_text(section.elapsed_seconds));
  line("");
  line("    蒐集範圍為 ALLPOST 搜尋 (" + board + ") 情況下編號 " +
       std::to_string(section.start_index) + " ~ " + std::to_string(section.end_index));
  line("    共 " + std::to_string(section.end_index - section.start_index + 1) + " 篇文章");
  line("");

  const std::string_view date = section.current_date;
  block_writer authors(publish_content_);
  for (const auto& author : author_list) {
    if (!over(author.count, section.max_post)) continue;
    if (authors.started()) authors.line({});  // the empty line between two authors
    for (std::string_view title : author_list.values(author))
      authors.line({date, " ", author.key, title.starts_with("R:") ? " " : " □ ", title});
  }
  if (!authors.finish()) line("    ◆ 無人違反超貼板規");

  block_writer ips(publish_content_);
  for (const auto& ip : ip_list) {
    if (!over(ip.count, section.max_post)) continue;
    ips.line({"IP: ", ip.key});
    for (const ip_line& text : ip_list.values(ip)) ips.line({date, " ", text.author, "     □ ", text.title});
  }
  if (!ips.finish()) {
    line("");
    line("    ◆ 沒有發現特定 IP 有 " + std::to_string(section.max_post + 1) + " 篇以上文章");
  }
}

void report::append_footer(std::optional<std::string_view> source_code_address,
                           std::optional<std::string_view> download_address) {
  line("");
  line(source_code_label);
  line(source_code_address.value_or(no_source_code_address));
  line(download_label);
  line(download_address.value_or(no_download_address));
}

std::string make_title(std::string_view board, std::string_view date) {
  return std::string(board) + " " + std::string(date) + " 超貼結果";
}
