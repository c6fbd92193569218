#include <iconv.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <string_view>
#include <system_error>

#include "app/line_reader.h"
#include "app/terminal_console.h"
#include "app/terminal_text.h"
#include "util/interrupt.h"

namespace {

const iconv_t no_converter = reinterpret_cast<iconv_t>(-1);

bool is_utf8(std::string_view codeset) {
  return codeset == "UTF-8" || codeset == "utf-8" || codeset == "UTF8" || codeset == "utf8";
}

std::string locale_codeset() {
  std::setlocale(LC_ALL, "");
  const char* codeset = nl_langinfo(CODESET);
  return codeset ? codeset : "";
}

// Whether the default action of signal `s` ends the process: every such
// signal that a handler can catch.
bool ends_the_process(int s) {
  if (s >= SIGRTMIN && s <= SIGRTMAX) return true;
  switch (s) {
    case SIGHUP: case SIGINT: case SIGQUIT: case SIGILL: case SIGTRAP: case SIGABRT: case SIGBUS:
    case SIGFPE: case SIGUSR1: case SIGSEGV: case SIGUSR2: case SIGPIPE: case SIGALRM: case SIGTERM:
    case SIGXCPU: case SIGXFSZ: case SIGVTALRM: case SIGPROF: case SIGIO: case SIGSYS:
#ifdef SIGSTKFLT
    case SIGSTKFLT:
#endif
#ifdef SIGPWR
    case SIGPWR:
#endif
      return true;
    default:
      return false;
  }
}

// The signals whose handlers may touch the terminal: those that end the
// process, Ctrl-Z and continuing.
sigset_t terminal_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s = 1; s < NSIG; ++s)
    if (ends_the_process(s) || s == SIGTSTP || s == SIGCONT) sigaddset(&set, s);
  return set;
}

// Blocks the signals whose handlers touch the terminal, while the guard lives.
class terminal_signals_blocked {
 public:
  terminal_signals_blocked() {
    const sigset_t set = terminal_signals();
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  ~terminal_signals_blocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  terminal_signals_blocked(const terminal_signals_blocked&) = delete;
  terminal_signals_blocked& operator=(const terminal_signals_blocked&) = delete;

 private:
  sigset_t previous_;
};

// Set when the process goes on after a stop (Ctrl-Z, then `fg`) since the
// last prompt was written: the shell has written over the prompt meanwhile,
// so the console shows it again.
volatile sig_atomic_t continued_after_stop = 0;

void note_continued(int) { continued_after_stop = 1; }

// Echo off for the life of the guard, and never left off by a signal: one that
// ends the process (any of them, crashes too) restores the echo first and then
// ends it as the signal would have; Ctrl-Z restores it for the shell before the
// process stops, and continuing turns it off again. A signal that the process
// ignores, or that has a handler of its own (Ctrl-C unwinds through this
// guard), is left as it is.
class echo_off {
 public:
  explicit echo_off(int fd) {
    termios normal{};
    if (tcgetattr(fd, &normal) != 0) return;
    termios quiet = normal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    terminal_signals_blocked block;  // no handler sees the settings half made
    tty = fd;
    normal_modes = normal;
    quiet_modes = quiet;
    active_ = tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
    if (!active_) return;  // nothing to restore, and nothing for the handlers to do
    for (int s = 1; s < NSIG; ++s) {
      handler_fn handler = s == SIGTSTP ? on_stop : s == SIGCONT ? on_continue : nullptr;
      struct sigaction current {};
      if (!handler && ends_the_process(s) && sigaction(s, nullptr, &current) == 0 &&
          !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL)
        handler = restore_and_end;
      if (!handler) continue;
      const struct sigaction wanted = action(handler);
      installed_[s] = sigaction(s, &wanted, &previous_[s]) == 0;
    }
  }
  ~echo_off() {
    terminal_signals_blocked block;  // a signal now finds the old handlers, and the echo back
    for (int s = 1; s < NSIG; ++s)
      if (installed_[s]) sigaction(s, &previous_[s], nullptr);
    if (active_) tcsetattr(tty, TCSAFLUSH, &normal_modes);
  }
  echo_off(const echo_off&) = delete;
  echo_off& operator=(const echo_off&) = delete;

 private:
  using handler_fn = void (*)(int);

  static struct sigaction action(handler_fn handler) {
    struct sigaction made {};
    made.sa_handler = handler;
    sigemptyset(&made.sa_mask);
    return made;
  }

  // What the handlers need; a signal handler can reach nothing else. They make
  // only async-signal-safe calls.
  static inline int tty = -1;
  static inline termios normal_modes{};
  static inline termios quiet_modes{};

  static void restore_and_end(int signal_number) {
    tcsetattr(tty, TCSANOW, &normal_modes);
    const struct sigaction by_default = action(SIG_DFL);
    sigaction(signal_number, &by_default, nullptr);
    // Delivered, with the default action, once this handler returns; a fault
    // (SIGSEGV and the like) happens again there, and that ends the process too.
    ::raise(signal_number);
  }

  static void on_stop(int) {  // Ctrl-Z
    const int saved_errno = errno;
    tcsetattr(tty, TCSANOW, &normal_modes);
    const struct sigaction stop_by_default = action(SIG_DFL);
    sigaction(SIGTSTP, &stop_by_default, nullptr);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    ::raise(SIGTSTP);  // the process stops here until it is continued
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    const struct sigaction again = action(on_stop);
    sigaction(SIGTSTP, &again, nullptr);
    // Also when the stop never happened (a process group without a shell to
    // continue it is not stopped by Ctrl-Z).
    tcsetattr(tty, TCSANOW, &quiet_modes);
    continued_after_stop = 1;
    errno = saved_errno;
  }

  static void on_continue(int) {
    const int saved_errno = errno;
    tcsetattr(tty, TCSANOW, &quiet_modes);
    continued_after_stop = 1;
    errno = saved_errno;
  }

  std::array<struct sigaction, NSIG> previous_{};
  std::array<bool, NSIG> installed_{};
  bool active_ = false;
};

}  // namespace

class terminal_console::system final : private line_input<char> {
 public:
  system(int input, int output, int error, std::string_view codeset);
  ~system();
  system(const system&) = delete;
  system& operator=(const system&) = delete;

  void write(std::string_view text);
  void write_error(std::string_view text);
  void show_status(std::string_view line);
  bool shows_status() const { return isatty(error_) == 1; }
  int columns() const;
  std::optional<std::string> read_line();
  std::optional<secret_text> read_password();
  const std::optional<std::string>& write_failure() const { return write_failure_; }
  std::string_view input_storage() const { return lines_.storage(); }

 private:
  std::optional<secret_text> read_converted_line();
  std::optional<std::size_t> read(char* into, std::size_t room) override;
  secret_text to_utf8(std::string_view line) override { return convert(from_terminal_, line); }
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
  iconv_t to_terminal_ = no_converter;
  iconv_t from_terminal_ = no_converter;
  line_reader<char, secret_text> lines_;
  bool status_shown_ = false;
  std::string open_line_;  // written to output after its last line end
  bool watching_continue_ = false;
  struct sigaction previous_continue_ {};
  std::optional<std::string> write_failure_;
};

terminal_console::terminal_console()
    : terminal_console(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO, locale_codeset()) {
  // A closed standard output (piped into head, a terminal gone) must not end
  // the run before logout: writes to it fail instead, and the exit status tells.
  if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR)
    throw std::system_error(errno, std::generic_category(), "cannot ignore SIGPIPE");
}

terminal_console::terminal_console(wait_object input, wait_object output, wait_object error,
                                   std::string_view encoding)
    : system_(std::make_unique<system>(static_cast<int>(input), static_cast<int>(output), static_cast<int>(error),
                                       encoding)) {}

terminal_console::~terminal_console() = default;
void terminal_console::write(std::string_view text) { system_->write(text); }
void terminal_console::write_error(std::string_view text) { system_->write_error(text); }
void terminal_console::show_status(std::string_view line) { system_->show_status(line); }
bool terminal_console::shows_status() const { return system_->shows_status(); }
int terminal_console::columns() const { return system_->columns(); }
std::optional<std::string> terminal_console::read_line() { return system_->read_line(); }
std::optional<secret_text> terminal_console::read_password() { return system_->read_password(); }
std::optional<std::string> terminal_console::write_failure() const { return system_->write_failure(); }
std::string_view terminal_console::input_storage() const { return system_->input_storage(); }
// A terminal's window outlives the process.
void terminal_console::hold_window() {}

terminal_console::system::system(int input, int output, int error, std::string_view codeset)
    : input_(input), output_(output), error_(error) {
  // For the console's whole life: a stop may come right after a prompt,
  // before its read has begun. SA_RESTART keeps other reads and writes going;
  // a wait for input (poll) is cut short all the same.
  if (isatty(input_)) {
    struct sigaction wanted {};
    wanted.sa_handler = note_continued;
    wanted.sa_flags = SA_RESTART;
    sigemptyset(&wanted.sa_mask);
    watching_continue_ = sigaction(SIGCONT, &wanted, &previous_continue_) == 0;
  }
  // The C locale reports ASCII; treat it as UTF-8 rather than refuse Chinese text.
  if (codeset.empty() || is_utf8(codeset) || codeset == "ANSI_X3.4-1968") return;
  const std::string name(codeset);
  to_terminal_ = iconv_open(name.c_str(), "UTF-8");
  from_terminal_ = iconv_open("UTF-8", name.c_str());
  if (to_terminal_ != no_converter && from_terminal_ != no_converter) return;
  if (to_terminal_ != no_converter) iconv_close(to_terminal_);
  if (from_terminal_ != no_converter) iconv_close(from_terminal_);
  to_terminal_ = from_terminal_ = no_converter;
  std::string warning = "無法在 UTF-8 與終端機的編碼 ";
  warning.append(name).append(" 之間轉換，改用 UTF-8 讀寫\n");
  write_error(warning);
}

terminal_console::system::~system() {
  if (watching_continue_) sigaction(SIGCONT, &previous_continue_, nullptr);
  if (to_terminal_ != no_converter) iconv_close(to_terminal_);
  if (from_terminal_ != no_converter) iconv_close(from_terminal_);
}

// Into a secret_text for every text, since a password passes here too; the
// conversion writes straight into it, with no buffer of its own.
secret_text terminal_console::system::convert(iconv_t converter, std::string_view text) const {
  secret_text out;
  if (converter == no_converter) {
    out.append(text);
    return out;
  }
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(text.data());  // iconv only reads its input
  std::size_t in_left = text.size();
  while (in_left > 0) {
    const std::size_t used = out.size();
    const std::size_t room = in_left * 2 + 16;
    out.resize(used + room);
    char* dst = out.data() + used;
    std::size_t dst_left = room;
    const std::size_t result = iconv(converter, &in, &in_left, &dst, &dst_left);
    out.resize(used + room - dst_left);
    if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
      out.append("?");  // not representable here: show a mark rather than drop the rest
      ++in;
      --in_left;
    }
  }
  return out;
}

void terminal_console::system::write_to(int fd, std::string_view text) {
  const secret_text converted = convert(to_terminal_, text);
  std::string_view rest = converted.view();
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The run goes on to log out; the exit status tells of the loss.
      if (!write_failure_) {
        std::string failure = fd == error_ ? "無法寫到標準錯誤（" : "無法寫到標準輸出（";
        failure.append(n < 0 ? strerrordesc_np(errno) : "nothing written").append("），有些輸出沒有顯示");
        write_failure_ = std::move(failure);
      }
      return;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

void terminal_console::system::erase_status() {
  if (!status_shown_) return;
  status_shown_ = false;
  write_to(error_, "\r\x1b[K");
}

void terminal_console::system::write(std::string_view text) {
  erase_status();
  const std::string shown = terminal_text(text);
  // Before the text goes out: a stop from the moment it is on the screen on
  // means that the shell wrote over it.
  continued_after_stop = 0;
  write_to(output_, shown);
  // What stands on the line after the last line end: a prompt, to show again
  // after a stop. A prompt is short; anything longer is not one.
  const std::size_t line_end = shown.rfind('\n');
  if (line_end != std::string::npos) open_line_ = shown.substr(line_end + 1);
  else open_line_.append(shown);
  if (open_line_.size() > 1024) open_line_.clear();
}

void terminal_console::system::write_error(std::string_view text) {
  erase_status();
  write_to(error_, terminal_text(text));
}

void terminal_console::system::show_status(std::string_view line) {
  std::string drawn = "\r";
  drawn.append(terminal_text(line)).append("\x1b[K");
  write_to(error_, drawn);
  status_shown_ = !line.empty();
}

int terminal_console::system::columns() const {
  winsize size{};
  if (ioctl(error_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

void terminal_console::system::show_prompt_again() {
  if (!continued_after_stop) return;
  continued_after_stop = 0;
  // Only in the foreground: in the background the next read stops the
  // process, and `fg` continues it again.
  if (open_line_.empty() || tcgetpgrp(input_) != getpgrp()) return;
  // From the line's start: after `fg` the shell has left the cursor there, and
  // after a stop it did not see, the prompt is written over itself.
  std::string again = "\r";
  write_to(output_, again.append(open_line_));
}

std::optional<secret_text> terminal_console::system::read_converted_line() {
  show_prompt_again();  // stopped between the prompt and this read
  std::optional<secret_text> line = lines_.next(*this);
  if (line) open_line_.clear();  // the Enter ended the prompt's line
  return line;
}

std::optional<std::size_t> terminal_console::system::read(char* into, std::size_t room) {
  // On a terminal, a look now and then: a stop that came just before the
  // wait began cuts nothing short.
  if (!wait_ready(input_, ready_for::input, watching_continue_ ? 200 : -1)) {
    show_prompt_again();
    return 0;
  }
  const ssize_t n = ::read(input_, into, room);
  if (n < 0) {
    if (errno == EINTR || errno == EAGAIN) {
      show_prompt_again();
      return 0;
    }
    throw std::system_error(errno, std::generic_category(), "cannot read console input");
  }
  if (n == 0) return std::nullopt;
  return static_cast<std::size_t>(n);
}

std::optional<std::string> terminal_console::system::read_line() {
  std::optional<secret_text> line = read_converted_line();
  if (!line) return std::nullopt;
  return std::string(line->view());
}

std::optional<secret_text> terminal_console::system::read_password() {
  if (!isatty(input_)) return read_converted_line();
  echo_off guard(input_);
  return read_converted_line();
}
