// The user's console, behind an interface so that tests and scenarios can
// script the dialogue. Texts are UTF-8 on this side.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class console {
 public:
  virtual ~console() = default;
  virtual void write(std::string_view text) = 0;        // standard output
  virtual void write_error(std::string_view text) = 0;  // standard error
  // One line without its line end; none at end of input. Throws `interrupted`
  // when Ctrl-C arrives while waiting.
  virtual std::optional<std::string> read_line() = 0;
  // As read_line, without echo when input is a terminal.
  virtual std::optional<std::string> read_password() = 0;
};
