// The user's console, behind an interface so that tests and scenarios can
// script the dialogue. Texts are UTF-8 on this side.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "util/secret.h"

// The longest reply a console takes: plenty for a board name, an ID or a password.
inline constexpr std::size_t max_reply_bytes = 64 * 1024;

// A reply longer than max_reply_bytes. The console read nothing past the limit.
class reply_too_long : public std::runtime_error {
 public:
  static_assert(max_reply_bytes == 65536, "the message names the limit");
  reply_too_long() : std::runtime_error("回答太長（超過 65536 位元組）") {}
};

class console {
 public:
  virtual ~console() = default;
  // Standard output and error. A failure to write does not stop the run; it is
  // kept for write_failure(). Control characters in the text are not the
  // terminal's to act on (see app/terminal_text.h).
  virtual void write(std::string_view text) = 0;
  virtual void write_error(std::string_view text) = 0;
  // Draws `line` on standard error in place of the status line drawn before,
  // or only erases that when `line` is empty: the one place where the tool
  // moves the terminal's cursor itself. The line must fit in columns() - 1.
  virtual void show_status(std::string_view line) {
    std::string drawn = "\r";
    drawn.append(line).append("\x1b[K");
    write_error(drawn);
  }
  // Whether show_status draws anything: standard error is a terminal that
  // takes the cursor's moves. False where they would land in a log or a pipe.
  virtual bool shows_status() const { return false; }
  // The width of the terminal that standard error shows, asked anew each
  // time (it may have been resized); 80 when it cannot say.
  virtual int columns() const { return 80; }
  // One line without its line end; none at end of input. Throws `interrupted`
  // when Ctrl-C arrives while waiting, and reply_too_long.
  virtual std::optional<std::string> read_line() = 0;
  // As read_line, without echo when input is a terminal; the reply is kept
  // only in a secret_text, and wiped from the console's own buffers.
  virtual std::optional<secret_text> read_password() = 0;
  // Why output could not be written (a closed pipe, a terminal gone), once it
  // could not; none while everything went out.
  virtual std::optional<std::string> write_failure() const { return std::nullopt; }
  // The run fails without its final prompt (a refused login, say): where
  // the console's window closes with the process and its last words would
  // vanish unread (Windows, started from Explorer), waits for Enter first.
  virtual void hold_window() {}
};
