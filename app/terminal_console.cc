/*
 * Reads and writes the console through file descriptors, converting between UTF-8 inside the
 * program and the locale's codeset outside. Input is gathered in pending_, cut into lines there
 * and converted afterwards, so one read may serve several calls. A password takes the same path as
 * any other line, with the terminal's echo switched off around it.
 */
#include "app/terminal_console.h"

#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <array>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>

#include "client/errors.h"
#include "client/interrupt.h"

namespace {

// iconv_open reports failure with this same value, so a codeset it does not know leaves the text
// unconverted.
const iconv_t no_converter = reinterpret_cast<iconv_t>(-1);

bool is_utf8(std::string_view codeset) {
  return codeset == "UTF-8" || codeset == "utf-8" || codeset == "UTF8" || codeset == "utf8";
}

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a closed console is no reason to lose the run
    }
    // write may take only part of the text; the loop sends the rest.
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// Echo off for the life of the guard. A signal that ends the process while the
// echo is off restores it first, so the user's terminal is never left mute.
class echo_off {
 public:
  echo_off() {
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    struct termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    // Filled before the handlers go in, and they go in before the echo goes off, so a handler
    // finds valid settings to put back.
    saved_for_signal = saved_;
    struct sigaction action {};
    action.sa_handler = restore_and_reraise;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < fatal_signals.size(); ++i) sigaction(fatal_signals[i], &action, &previous_[i]);
    // TCSAFLUSH also discards what was typed but not yet read.
    active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~echo_off() {
    // The echo comes back before the old handlers do, so a signal between the two steps still
    // meets restore_and_reraise.
    if (active_) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
    for (size_t i = 0; i < fatal_signals.size(); ++i) sigaction(fatal_signals[i], &previous_[i], nullptr);
  }
  echo_off(const echo_off&) = delete;
  echo_off& operator=(const echo_off&) = delete;

 private:
  static constexpr std::array<int, 4> fatal_signals = {SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
  // Static because a signal handler receives only the signal's number, not the guard.
  static inline struct termios saved_for_signal {};
  static void restore_and_reraise(int signal_number) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_for_signal);
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
  }

  struct termios saved_ {};
  std::array<struct sigaction, 4> previous_{};
  bool active_ = false;
};

}  // namespace

terminal_console::terminal_console() {
  std::setlocale(LC_ALL, "");
  const char* codeset = nl_langinfo(CODESET);
  // The C locale reports ASCII; treat it as UTF-8 rather than refuse Chinese text.
  if (codeset && !is_utf8(codeset) && std::strcmp(codeset, "ANSI_X3.4-1968") != 0) {
    to_terminal_ = iconv_open(codeset, "UTF-8");
    from_terminal_ = iconv_open("UTF-8", codeset);
  }
}

terminal_console::~terminal_console() {
  if (to_terminal_ != no_converter) iconv_close(to_terminal_);
  if (from_terminal_ != no_converter) iconv_close(from_terminal_);
}

std::string terminal_console::convert(iconv_t converter, std::string_view text) const {
  if (converter == no_converter) return std::string(text);
  std::string out;
  std::string input(text);
  char* in = input.data();
  size_t in_left = input.size();
  char buffer[4096];
  // Returns the converter to its initial state, so a failure in an earlier text does not affect
  // this one.
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  while (in_left > 0) {
    char* dst = buffer;
    size_t dst_left = sizeof buffer;
    size_t result = iconv(converter, &in, &in_left, &dst, &dst_left);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    if (result == static_cast<size_t>(-1)) {
      // Only the buffer was full: its content is already in out, and in points at the first byte
      // not yet converted.
      if (errno == E2BIG) continue;
      out += '?';  // not representable here: show a mark rather than drop the rest
      ++in;
      --in_left;
    }
  }
  return out;
}

void terminal_console::write(std::string_view text) {
  write_all(STDOUT_FILENO, convert(to_terminal_, text));
}

void terminal_console::write_error(std::string_view text) {
  write_all(STDERR_FILENO, convert(to_terminal_, text));
}

std::optional<std::string> terminal_console::read_raw_line() {
  for (;;) {
    // Lines left over from an earlier read are served before the terminal is asked again.
    if (size_t end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (at_end_) {
      // Input "ab\r\ncd" without a final newline gives "ab", then "cd", then nullopt.
      if (pending_.empty()) return std::nullopt;
      return std::exchange(pending_, {});
    }
    if (!wait_for_fd(STDIN_FILENO, POLLIN, -1)) continue;
    char buffer[4096];
    ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "cannot read console input");
    }
    // The next round hands out what pending_ still holds, or reports the end.
    if (n == 0) at_end_ = true;
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

std::optional<std::string> terminal_console::read_line() {
  std::optional<std::string> line = read_raw_line();
  if (line) *line = convert(from_terminal_, *line);
  return line;
}

std::optional<std::string> terminal_console::read_password() {
  // Piped or redirected input has no echo to switch off.
  if (!isatty(STDIN_FILENO)) return read_line();
  // Lives until read_line returns or throws, so a failed read restores the echo too.
  echo_off guard;
  return read_line();
}
