// The process's own standard input, output and error, in the encoding of the
// user's terminal: the locale's codeset on POSIX; on Windows the console's own
// wide-character calls, or its code page where input or output is redirected.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/console.h"
#include "util/interrupt.h"
#include "util/secret.h"

class terminal_console final : public console {
 public:
  // Standard input, output and error, in the user's encoding. On POSIX a
  // closed output no longer ends the process (SIGPIPE is ignored): a write
  // fails instead.
  terminal_console();
  // The given files (descriptors on POSIX, handles on Windows) in the given
  // encoding (a codeset name on POSIX, a code page number on Windows), for tests.
  terminal_console(wait_object input, wait_object output, wait_object error, std::string_view encoding);
  ~terminal_console() override;
  terminal_console(const terminal_console&) = delete;
  terminal_console& operator=(const terminal_console&) = delete;

  void write(std::string_view text) override;
  void write_error(std::string_view text) override;
  void show_status(std::string_view line) override;
  bool shows_status() const override;
  int columns() const override;
  std::optional<std::string> read_line() override;
  std::optional<secret_text> read_password() override;
  std::optional<std::string> write_failure() const override;
  void hold_window() override;

  // The bytes held for input read ahead, in use or not, so that a test can see
  // that a password left nothing behind there.
  std::string_view input_storage() const;

 private:
  class system;  // the system's side, in terminal_console_posix.cc or _win.cc
  std::unique_ptr<system> system_;
};
