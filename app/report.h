// The report text that is printed and posted: a header once per process, one
// section per board run, and a footer. Lines end with CR LF.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/post_tally.h"

inline constexpr std::string_view new_line = "\r\n";

// The report's first lines, the same in every version of the tool: an
// unfinished article that starts so is the tool's own.
inline constexpr std::string_view report_opening[] = {"此內容由抓超貼程式產生並張貼", "由 Vintrel 透過 Loomtel 開發"};

struct board_section {
  std::string_view board;
  std::int64_t max_post;
  std::string_view current_date;  // list form, e.g. "1/05"
  std::int64_t start_index;
  std::int64_t end_index;
  double elapsed_seconds;
};

// The report's last lines, which --version shows too: where its readers get
// the tool, under each label the address or, when the build names none, a note.
inline constexpr std::string_view source_code_label = "超貼工具原始碼";
inline constexpr std::string_view no_source_code_address = "（這份工具未註明原始碼位址）";
inline constexpr std::string_view download_label = "超貼工具直接打包下載";
inline constexpr std::string_view no_download_address = "（這份工具未註明下載位址）";

class report {
 public:
  // Writes the header unless the text has already been started.
  void begin(std::string_view version);
  void append_board_section(const board_section& section,
                            const ordered_map<std::string_view>& author_list,
                            const ordered_map<ip_line>& ip_list);
  // An address not given is written as a note that the tool names none.
  void append_footer(std::optional<std::string_view> source_code_address,
                     std::optional<std::string_view> download_address);

  bool started() const { return started_; }
  const std::string& publish_content() const { return publish_content_; }

 private:
  void line(std::string_view text);

  std::string publish_content_;
  bool started_ = false;
};

std::string make_title(std::string_view board, std::string_view date);
