#include <windows.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <string_view>
#include <system_error>

#include "app/line_reader.h"
#include "app/terminal_console.h"
#include "app/terminal_text.h"
#include "client/system_text.h"
#include "util/interrupt.h"

namespace {

HANDLE to_handle(wait_object object) { return reinterpret_cast<HANDLE>(object); }

bool is_console(HANDLE handle) {
  DWORD mode;
  return GetConsoleMode(handle, &mode) != 0;
}

// UTF-16 from UTF-8 or a code page, and back; into a secret_text or a
// wide_text that is wiped, since a password passes here too.
class wide_text {
 public:
  wide_text() = default;
  ~wide_text() { clear(); }
  wide_text(const wide_text&) = delete;
  wide_text& operator=(const wide_text&) = delete;

  wchar_t* data() { return reinterpret_cast<wchar_t*>(bytes_.data()); }
  const wchar_t* data() const { return reinterpret_cast<const wchar_t*>(bytes_.view().data()); }
  std::size_t size() const { return bytes_.size() / sizeof(wchar_t); }
  void resize(std::size_t size) { bytes_.resize(size * sizeof(wchar_t)); }
  void clear() { bytes_.clear(); }
  void erase_front(std::size_t count) { bytes_.erase_front(count * sizeof(wchar_t)); }
  std::wstring_view view() const { return {data(), size()}; }

 private:
  secret_text bytes_;  // wiped as it shrinks and when it goes
};

void decode(UINT code_page, std::string_view text, wide_text& out) {
  out.clear();
  if (text.empty()) return;
  const int length = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(code_page, 0, text.data(), length, nullptr, 0);
  out.resize(static_cast<std::size_t>(size));
  MultiByteToWideChar(code_page, 0, text.data(), length, out.data(), size);
}

secret_text encode(UINT code_page, std::wstring_view text) {
  secret_text out;
  if (text.empty()) return out;
  const int length = static_cast<int>(text.size());
  // A character the code page lacks is written as its own replacement ("?").
  const int size = WideCharToMultiByte(code_page, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(size));
  WideCharToMultiByte(code_page, 0, text.data(), length, out.data(), size, nullptr, nullptr);
  return out;
}

// Text from one code page to another, through UTF-16 unless they are the same.
secret_text recode(UINT from, UINT to, std::string_view text) {
  secret_text out;
  if (from == to) {
    out.append(text);
    return out;
  }
  wide_text wide;
  decode(from, text, wide);
  return encode(to, wide.view());
}

// What the handlers below need, and all they can reach: they run on a thread
// of their own (a console event) or in a fault.
std::atomic<HANDLE> echo_input{nullptr};
std::atomic<DWORD> echo_mode{0};
LPTOP_LEVEL_EXCEPTION_FILTER fault_filter_before = nullptr;

void restore_echo() {
  if (HANDLE input = echo_input.load()) SetConsoleMode(input, echo_mode.load());
}

// Every console event (Ctrl-C, Ctrl-Break, the window closed): the echo first,
// then the handler before this one (the interrupt catcher's, or Windows' own,
// which ends the process) decides.
BOOL WINAPI restore_on_event(DWORD) {
  restore_echo();
  return FALSE;
}

LONG WINAPI restore_on_fault(EXCEPTION_POINTERS* fault) {
  restore_echo();
  return fault_filter_before ? fault_filter_before(fault) : EXCEPTION_CONTINUE_SEARCH;
}

// Echo off for the life of the guard, and never left off by a console event
// or a fault that a handler sees.
class echo_off {
 public:
  explicit echo_off(HANDLE input) : input_(input) {
    if (!GetConsoleMode(input, &normal_)) return;
    echo_mode.store(normal_);
    echo_input.store(input);
    handler_ = SetConsoleCtrlHandler(restore_on_event, TRUE) != 0;
    fault_filter_before = SetUnhandledExceptionFilter(restore_on_fault);
    active_ = SetConsoleMode(input, normal_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
  }
  ~echo_off() {
    if (active_) SetConsoleMode(input_, normal_);
    if (echo_input.exchange(nullptr)) SetUnhandledExceptionFilter(fault_filter_before);
    if (handler_) SetConsoleCtrlHandler(restore_on_event, FALSE);
  }
  echo_off(const echo_off&) = delete;
  echo_off& operator=(const echo_off&) = delete;

 private:
  HANDLE input_;
  DWORD normal_ = 0;
  bool handler_ = false;
  bool active_ = false;
};

// The code page of a redirected input or output: the console's, as the
// console's own programs use, or the system's OEM code page without a console.
UINT code_page_of(std::string_view encoding, UINT console_code_page) {
  unsigned number = 0;
  if (!encoding.empty() && std::from_chars(encoding.data(), encoding.data() + encoding.size(), number).ec == std::errc())
    return number;
  return console_code_page != 0 ? console_code_page : GetOEMCP();
}

// The console's own line editing, in UTF-16 whatever its code page.
class console_input final : public line_input<wchar_t> {
 public:
  explicit console_input(HANDLE input) : input_(input) {}

  std::optional<std::size_t> read(wchar_t* into, std::size_t room) override {
    throw_if_interrupted();
    DWORD got = 0;
    BOOL ok;
    {
      interruptible_read cancellable;
      ok = ReadConsoleW(input_, into, static_cast<DWORD>(room), &got, nullptr);
    }
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    if (ok && got > 0) return got;
    // Ctrl-C ends the read (the catcher cancels it), and its mark is set on the
    // handler's thread: it comes within moments, and throws here.
    wait_ready(no_wait_object, ready_for::input, 1000);
    if (!ok) throw std::system_error(static_cast<int>(error), std::system_category(), "cannot read console input");
    return 0;
  }

  // A character is up to three bytes of UTF-8: the limit is the reply's as passed on.
  secret_text to_utf8(std::wstring_view line) override {
    secret_text converted = encode(CP_UTF8, line);
    if (converted.size() > max_reply_bytes) throw reply_too_long();
    return converted;
  }

 private:
  HANDLE input_;
};

// Bytes in the console's code page (a file, a pipe), converted as the
// console's own programs do.
class redirected_input final : public line_input<char> {
 public:
  redirected_input(HANDLE input, UINT code_page) : input_(input), code_page_(code_page) {}

  std::optional<std::size_t> read(char* into, std::size_t room) override {
    throw_if_interrupted();
    DWORD got = 0;
    BOOL ok;
    {
      interruptible_read cancellable;  // a pipe that stays quiet
      ok = ReadFile(input_, into, static_cast<DWORD>(room), &got, nullptr);
    }
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    if (ok) return got > 0 ? std::optional<std::size_t>(got) : std::nullopt;
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return std::nullopt;
    wait_ready(no_wait_object, ready_for::input, 1000);  // a read that Ctrl-C cancelled: throws
    throw std::system_error(static_cast<int>(error), std::system_category(), "cannot read console input");
  }

  secret_text to_utf8(std::string_view line) override { return recode(code_page_, CP_UTF8, line); }

 private:
  HANDLE input_;
  UINT code_page_;
};

}  // namespace

class terminal_console::system {
 public:
  system(HANDLE input, HANDLE output, HANDLE error, std::string_view encoding);
  ~system();
  system(const system&) = delete;
  system& operator=(const system&) = delete;

  void write(std::string_view text);
  void write_error(std::string_view text);
  void show_status(std::string_view line);
  bool shows_status() const { return vt_; }
  int columns() const;
  std::optional<secret_text> read_line();
  std::optional<secret_text> read_password();
  const std::optional<std::string>& write_failure() const { return write_failure_; }
  std::string_view input_storage() const { return redirected_lines_.storage(); }
  void hold_window();

 private:
  void write_to(HANDLE handle, bool console, std::string_view text);
  void erase_status();

  HANDLE input_;
  HANDLE output_;
  HANDLE error_;
  bool input_console_;
  bool output_console_;
  bool error_console_;
  UINT output_code_page_;
  console_input console_input_;
  redirected_input redirected_input_;
  // Ctrl-Z, then Enter, ends the console's input there, as for the console's
  // own programs.
  line_reader<wchar_t, wide_text> console_lines_{L'\x1a'};
  line_reader<char, secret_text> redirected_lines_;
  bool status_shown_ = false;
  // The error console's mode before VT mode was turned on for the status line.
  bool vt_ = false;
  DWORD error_mode_ = 0;
  std::optional<std::string> write_failure_;
};

terminal_console::system::system(HANDLE input, HANDLE output, HANDLE error, std::string_view encoding)
    : input_(input),
      output_(output),
      error_(error),
      input_console_(is_console(input)),
      output_console_(is_console(output)),
      error_console_(is_console(error)),
      output_code_page_(code_page_of(encoding, GetConsoleOutputCP())),
      console_input_(input),
      redirected_input_(input, code_page_of(encoding, GetConsoleCP())) {
  // The status line moves the cursor with VT sequences, which older consoles
  // print as text: there it is left out.
  if (error_console_ && GetConsoleMode(error_, &error_mode_))
    vt_ = SetConsoleMode(error_, error_mode_ | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

terminal_console::system::~system() {
  if (vt_) SetConsoleMode(error_, error_mode_);
}

void terminal_console::system::write_to(HANDLE handle, bool console, std::string_view text) {
  if (text.empty()) return;
  DWORD error = ERROR_SUCCESS;
  if (console) {
    wide_text wide;
    decode(CP_UTF8, text, wide);
    std::wstring_view rest = wide.view();
    while (!rest.empty() && error == ERROR_SUCCESS) {
      DWORD written = 0;
      const DWORD size = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 16384));
      if (!WriteConsoleW(handle, rest.data(), size, &written, nullptr) || written == 0)
        error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT;
      rest.remove_prefix(std::min<std::size_t>(written, rest.size()));
    }
  } else {
    const secret_text converted = recode(CP_UTF8, output_code_page_, text);
    std::string_view rest = converted.view();
    while (!rest.empty() && error == ERROR_SUCCESS) {
      DWORD written = 0;
      const DWORD size = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1 << 20));
      if (!WriteFile(handle, rest.data(), size, &written, nullptr) || written == 0)
        error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT;
      rest.remove_prefix(std::min<std::size_t>(written, rest.size()));
    }
  }
  // The run goes on to log out; the exit status tells of the loss.
  if (error != ERROR_SUCCESS && !write_failure_) {
    std::string failure = handle == error_ ? "無法寫到標準錯誤（" : "無法寫到標準輸出（";
    failure.append(system_error_text(static_cast<int>(error))).append("），有些輸出沒有顯示");
    write_failure_ = std::move(failure);
  }
}

void terminal_console::system::erase_status() {
  if (!status_shown_) return;
  status_shown_ = false;
  write_to(error_, error_console_, "\r\x1b[K");
}

void terminal_console::system::write(std::string_view text) {
  erase_status();
  write_to(output_, output_console_, terminal_text(text));
}

void terminal_console::system::write_error(std::string_view text) {
  erase_status();
  write_to(error_, error_console_, terminal_text(text));
}

void terminal_console::system::show_status(std::string_view line) {
  if (!vt_) return;
  std::string drawn = "\r";
  drawn.append(terminal_text(line)).append("\x1b[K");
  write_to(error_, error_console_, drawn);
  status_shown_ = !line.empty();
}

int terminal_console::system::columns() const {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(error_, &info) && info.srWindow.Right > info.srWindow.Left)
    return info.srWindow.Right - info.srWindow.Left + 1;
  return 80;
}

std::optional<secret_text> terminal_console::system::read_line() {
  return input_console_ ? console_lines_.next(console_input_) : redirected_lines_.next(redirected_input_);
}

std::optional<secret_text> terminal_console::system::read_password() {
  if (!input_console_) return redirected_lines_.next(redirected_input_);
  echo_off guard(input_);
  return console_lines_.next(console_input_);
}

// Started from Explorer, the tool's console is its own: no other process is
// attached to it, and it closes when the tool ends.
void terminal_console::system::hold_window() {
  DWORD processes[2];
  if (!input_console_ || !output_console_ || GetConsoleProcessList(processes, 2) != 1) return;
  write("按 Enter 結束");
  // Asked of the console anew, also after Ctrl-Z ended the input.
  console_lines_.restart();
  try {
    console_lines_.next(console_input_);
  } catch (const std::exception&) {
    // Ctrl-C, or a console gone: the window may close.
  }
}

terminal_console::terminal_console()
    : terminal_console(reinterpret_cast<wait_object>(GetStdHandle(STD_INPUT_HANDLE)),
                       reinterpret_cast<wait_object>(GetStdHandle(STD_OUTPUT_HANDLE)),
                       reinterpret_cast<wait_object>(GetStdHandle(STD_ERROR_HANDLE)), {}) {}

terminal_console::terminal_console(wait_object input, wait_object output, wait_object error,
                                   std::string_view encoding)
    : system_(std::make_unique<system>(to_handle(input), to_handle(output), to_handle(error), encoding)) {}

terminal_console::~terminal_console() = default;
void terminal_console::write(std::string_view text) { system_->write(text); }
void terminal_console::write_error(std::string_view text) { system_->write_error(text); }
void terminal_console::show_status(std::string_view line) { system_->show_status(line); }
bool terminal_console::shows_status() const { return system_->shows_status(); }
int terminal_console::columns() const { return system_->columns(); }
std::optional<std::string> terminal_console::read_line() {
  std::optional<secret_text> line = system_->read_line();
  if (!line) return std::nullopt;
  return std::string(line->view());
}
std::optional<secret_text> terminal_console::read_password() { return system_->read_password(); }
std::optional<std::string> terminal_console::write_failure() const { return system_->write_failure(); }
std::string_view terminal_console::input_storage() const { return system_->input_storage(); }
void terminal_console::hold_window() { system_->hold_window(); }
