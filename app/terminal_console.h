// The process's own standard input, output and error, in the locale's encoding.
#pragma once

#include <iconv.h>
#include <signal.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "app/console.h"
#include "client/secret.h"

class terminal_console final : public console {
 public:
  // Standard input, output and error; reads the locale from the environment and
  // converts when its codeset is not UTF-8.
  terminal_console();
  // The given descriptors and codeset, for tests.
  terminal_console(int input, int output, int error, std::string_view codeset);
  ~terminal_console() override;
  terminal_console(const terminal_console&) = delete;
  terminal_console& operator=(const terminal_console&) = delete;

  void write(std::string_view text) override;
  void write_error(std::string_view text) override;
  void show_status(std::string_view line) override;
  int columns() const override;
  std::optional<std::string> read_line() override;
  std::optional<secret_text> read_password() override;
  std::optional<std::string> write_failure() const override { return write_failure_; }

  // The bytes held for input read ahead, in use or not, so that a test can see
  // that a password left nothing behind there.
  std::string_view input_storage() const { return pending_.storage(); }

 private:
  std::optional<secret_text> read_converted_line();
  secret_text convert(iconv_t converter, std::string_view text) const;
  void write_to(int fd, std::string_view text);
  // Erases the status line, if one is shown, before anything else is written.
  void erase_status();
  // Writes the open line (the prompt) again when the process went on after a
  // stop while it waited for input.
  void show_prompt_again();

  int input_ = STDIN_FILENO;
  int output_ = STDOUT_FILENO;
  int error_ = STDERR_FILENO;
  iconv_t to_terminal_ = reinterpret_cast<iconv_t>(-1);
  iconv_t from_terminal_ = reinterpret_cast<iconv_t>(-1);
  // Bytes read past the last line end. A secret_text, since a password passes
  // through it and its room is wiped as lines are taken out.
  secret_text pending_;
  bool at_end_ = false;
  bool status_shown_ = false;
  std::string open_line_;  // written to output after its last line end
  bool watching_continue_ = false;
  struct sigaction previous_continue_ {};
  std::optional<std::string> write_failure_;
};
