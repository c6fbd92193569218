// The process's own standard input, output and error, in the locale's encoding.
#pragma once

#include <iconv.h>

#include <optional>
#include <string>

#include "app/console.h"

class terminal_console final : public console {
 public:
  // Reads the locale from the environment; converts when its codeset is not UTF-8.
  terminal_console();
  ~terminal_console() override;
  terminal_console(const terminal_console&) = delete;
  terminal_console& operator=(const terminal_console&) = delete;

  void write(std::string_view text) override;
  void write_error(std::string_view text) override;
  std::optional<std::string> read_line() override;
  std::optional<std::string> read_password() override;

 private:
  std::optional<std::string> read_raw_line();
  std::string convert(iconv_t converter, std::string_view text) const;

  iconv_t to_terminal_ = reinterpret_cast<iconv_t>(-1);
  iconv_t from_terminal_ = reinterpret_cast<iconv_t>(-1);
  std::string pending_;  // bytes read past the last line end
  bool at_end_ = false;
};
