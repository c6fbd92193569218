// The console over pipes and files, in process: what it keeps of its input,
// how long a reply may be, and what a failed write does.
#include "app/terminal_console.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// A pipe holding `input`, read end first.
class input_pipe {
 public:
  explicit input_pipe(const std::string& input) {
    if (::pipe(fds_) != 0) throw std::runtime_error("cannot make a pipe");
    if (::write(fds_[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
      throw std::runtime_error("cannot fill the pipe");
    ::close(fds_[1]);
  }
  ~input_pipe() { ::close(fds_[0]); }
  int fd() const { return fds_[0]; }

 private:
  int fds_[2];
};

// A temporary file holding `input`, opened for reading; its offset tells how
// much was read.
class input_file {
 public:
  explicit input_file(const std::string& input) {
    std::FILE* file = std::tmpfile();
    std::fwrite(input.data(), 1, input.size(), file);
    std::fflush(file);
    fd_ = ::dup(fileno(file));
    std::fclose(file);
    ::lseek(fd_, 0, SEEK_SET);
  }
  ~input_file() { ::close(fd_); }
  int fd() const { return fd_; }
  off_t read_so_far() const { return ::lseek(fd_, 0, SEEK_CUR); }

 private:
  int fd_ = -1;
};

// Whether any three bytes in a row of `secret` are somewhere in `storage`.
bool holds_a_piece(std::string_view storage, std::string_view secret) {
  for (std::size_t at = 0; at + 3 <= secret.size(); ++at)
    if (storage.find(secret.substr(at, 3)) != std::string_view::npos) return true;
  return false;
}

TEST(TerminalConsole, APasswordLeavesNothingInTheConsolesBuffers) {
  struct example {
    const char* codeset;
    std::string input;     // in the codeset
    std::string password;  // as read, in UTF-8
    std::string typed;     // as typed, in the codeset
  } examples[] = {
      {"UTF-8", "Food\n3\ntester\nQZJ#97Wk!XY\r\nok\n", "QZJ#97Wk!XY", "QZJ#97Wk!XY"},
      // Big5 is converted to UTF-8 on the way in.
      {"BIG5", "Food\n3\ntester\n\xb1\x4b\xbd\x58\xb1\x4b\xbd\x58QZJ#\nok\n", "密碼密碼QZJ#",
       "\xb1\x4b\xbd\x58\xb1\x4b\xbd\x58QZJ#"},
  };
  for (const auto& e : examples) {
    SCOPED_TRACE(e.codeset);
    input_pipe input(e.input);  // all of it arrives in one read, so the password is read ahead
    terminal_console console(input.fd(), STDOUT_FILENO, STDERR_FILENO, e.codeset);
    EXPECT_EQ(console.read_line(), "Food");
    EXPECT_EQ(console.read_line(), "3");
    EXPECT_EQ(console.read_line(), "tester");
    EXPECT_TRUE(holds_a_piece(console.input_storage(), e.typed));  // read ahead, as the test means
    std::optional<secret_text> password = console.read_password();
    ASSERT_TRUE(password);
    EXPECT_EQ(password->view(), e.password);
    EXPECT_FALSE(holds_a_piece(console.input_storage(), e.typed));
    EXPECT_FALSE(holds_a_piece(console.input_storage(), e.password));
    EXPECT_EQ(console.read_line(), "ok");
    EXPECT_EQ(console.read_line(), std::nullopt);
  }
}

TEST(TerminalConsole, AReplyOver64KiBIsRefusedWithNothingElseRead) {
  const std::string longest(max_reply_bytes, 'x');
  {
    input_file input(longest + "\r\n" + longest + "\n");
    terminal_console console(input.fd(), STDOUT_FILENO, STDERR_FILENO, "UTF-8");
    EXPECT_EQ(console.read_line(), longest);
    std::optional<secret_text> password = console.read_password();
    ASSERT_TRUE(password);
    EXPECT_EQ(password->view(), longest);
  }
  for (const std::string& too_long : {longest + "x\n", longest + "x", longest + "xx\r\n"}) {
    input_file input(too_long + std::string(100000, 'y') + "\n");
    terminal_console console(input.fd(), STDOUT_FILENO, STDERR_FILENO, "UTF-8");
    EXPECT_THROW(console.read_line(), reply_too_long);
    EXPECT_LE(input.read_so_far(), static_cast<off_t>(max_reply_bytes + 2));
  }
}

TEST(TerminalConsole, AFailedWriteIsKeptAndTheRunGoesOn) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);  // nobody reads: writes fail with EPIPE
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  {
    terminal_console console(STDIN_FILENO, fds[1], STDERR_FILENO, "UTF-8");
    EXPECT_EQ(console.write_failure(), std::nullopt);
    console.write("報告\n");
    console.write("more\n");
    ASSERT_TRUE(console.write_failure());
    EXPECT_NE(console.write_failure()->find("標準輸出"), std::string::npos) << *console.write_failure();
    EXPECT_NE(console.write_failure()->find("Broken pipe"), std::string::npos) << *console.write_failure();
  }
  sigaction(SIGPIPE, &previous, nullptr);
  ::close(fds[1]);
}

// What a pipe was given, once its writing end is closed.
std::string drain(int fd) {
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  return out;
}

// Whatever comes next, on standard output or error, the status line goes
// first, so that no report or message lands on it or below a stale one.
TEST(TerminalConsole, TheStatusLineIsErasedBeforeAnythingElseIsWritten) {
  int out[2], err[2];
  ASSERT_EQ(::pipe(out), 0);
  ASSERT_EQ(::pipe(err), 0);
  {
    terminal_console console(STDIN_FILENO, out[1], err[1], "UTF-8");
    console.show_status("讀取文章 1/3 (33%)");
    console.write("Food 12/14 超貼結果\n");
    console.write("second\n");  // nothing more to erase
    console.show_status("讀取文章 2/3 (66%)");
    console.write_error("failure\n");
    console.show_status("讀取文章 3/3 (100%)");
    console.show_status("");
    console.write("done\n");
  }
  ::close(out[1]);
  ::close(err[1]);
  EXPECT_EQ(drain(out[0]), "Food 12/14 超貼結果\nsecond\ndone\n");
  EXPECT_EQ(drain(err[0]),
            "\r讀取文章 1/3 (33%)\x1b[K\r\x1b[K"
            "\r讀取文章 2/3 (66%)\x1b[K\r\x1b[Kfailure\n"
            "\r讀取文章 3/3 (100%)\x1b[K\r\x1b[K");
  ::close(out[0]);
  ::close(err[0]);
}

TEST(TerminalConsole, TheWidthIsTheTerminalsAsItIsNowOr80) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  terminal_console console(STDIN_FILENO, STDOUT_FILENO, slave, "UTF-8");
  for (unsigned short columns : {40, 200, 20}) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
    EXPECT_EQ(console.columns(), columns);
  }
  winsize unknown{};  // a terminal that cannot say
  ASSERT_EQ(ioctl(master, TIOCSWINSZ, &unknown), 0);
  EXPECT_EQ(console.columns(), 80);
  ::close(slave);
  ::close(master);

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  terminal_console piped(STDIN_FILENO, STDOUT_FILENO, fds[1], "UTF-8");
  EXPECT_EQ(piped.columns(), 80);
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
