// Drives the real program through a pseudo-terminal, as a user at a keyboard
// would, to check what only a terminal shows: the password is not echoed and
// the echo always comes back, on Ctrl-C and on a fatal signal too. Also runs
// it under a Big5 locale, whose users type and read Big5.
#include <iconv.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

class terminal_session {
 public:
  terminal_session() {
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      setenv("LANG", "C.UTF-8", 1);
      execl(QUORREL_BINARY, QUORREL_BINARY, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~terminal_session() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  // Reads until `text` has appeared in the output; false after ten seconds.
  bool wait_for(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (output_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      read_some(100);
    }
    return true;
  }

  void type(const std::string& keys) { ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }

  bool echo_on() const {
    termios modes{};
    tcgetattr(master_, &modes);
    return modes.c_lflag & ECHO;
  }

  // Waits until the echo is as wanted; the program switches it after its prompt.
  bool echo_becomes(bool wanted) const {
    for (int i = 0; i < 1000; ++i) {
      if (echo_on() == wanted) return true;
      usleep(10000);
    }
    return false;
  }

  // The program's wait status, or -1 when it has not ended within twenty seconds.
  int wait_status() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return status;
      }
      read_some(50);
    }
    return -1;
  }

  void signal(int number) const { kill(pid_, number); }
  const std::string& output() const { return output_; }

 private:
  void read_some(int timeout_ms) {
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, timeout_ms) <= 0) return;
    char buffer[4096];
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) output_.append(buffer, static_cast<size_t>(n));
    else usleep(static_cast<useconds_t>(timeout_ms) * 1000);  // the program has closed the terminal
  }

  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string output_;
};

void answer_first_three(terminal_session& terminal) {
  ASSERT_TRUE(terminal.wait_for("請輸入看板名稱: "));
  terminal.type("Food\r");
  ASSERT_TRUE(terminal.wait_for("請輸入每天不得超過幾篇: "));
  terminal.type("3\r");
  ASSERT_TRUE(terminal.wait_for("請輸入帳號: "));
  terminal.type("tester\r");
  ASSERT_TRUE(terminal.wait_for("請輸入密碼: "));
}

}  // namespace

TEST(Terminal, PasswordIsNotEchoedAndTheRunCompletes) {
  terminal_session terminal;
  answer_first_three(terminal);
  EXPECT_TRUE(terminal.echo_becomes(false));
  terminal.type("hunter2\r");
  ASSERT_TRUE(terminal.wait_for("按 Enter 結束")) << terminal.output();
  EXPECT_TRUE(terminal.echo_on());
  EXPECT_NE(terminal.output().find("超貼結果"), std::string::npos);
  EXPECT_EQ(terminal.output().find("hunter2"), std::string::npos);
  terminal.type("\r");
  int status = terminal.wait_status();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Terminal, CtrlCAtThePasswordPromptRestoresTheEcho) {
  terminal_session terminal;
  answer_first_three(terminal);
  ASSERT_TRUE(terminal.echo_becomes(false));
  terminal.type("\x03");
  int status = terminal.wait_status();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_TRUE(terminal.echo_on());
}

TEST(Terminal, FatalSignalAtThePasswordPromptRestoresTheEcho) {
  terminal_session terminal;
  answer_first_three(terminal);
  ASSERT_TRUE(terminal.echo_becomes(false));
  terminal.signal(SIGTERM);
  int status = terminal.wait_status();
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(terminal.echo_on());
}

TEST(Terminal, CtrlCAtTheLimitPromptEndsWith130) {
  terminal_session terminal;
  ASSERT_TRUE(terminal.wait_for("請輸入看板名稱: "));
  terminal.type("Food\r");
  ASSERT_TRUE(terminal.wait_for("請輸入每天不得超過幾篇: "));
  terminal.type("\x03");
  int status = terminal.wait_status();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
}

namespace {

std::string convert(const std::string& text, const char* to, const char* from) {
  iconv_t converter = iconv_open(to, from);
  std::string input = text, output(text.size() * 4 + 16, '\0');
  char* in = input.data();
  char* out = output.data();
  size_t in_left = input.size(), out_left = output.size();
  iconv(converter, &in, &in_left, &out, &out_left);
  iconv_close(converter);
  output.resize(output.size() - out_left);
  return output;
}

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(Terminal, ABig5LocaleIsReadAndWrittenInBig5) {
  const std::string dir = ::testing::TempDir() + "quorrel_big5";
  std::filesystem::create_directories(dir);
  // localedef warns about Big5's gaps but writes the locale all the same.
  std::system(("localedef -i zh_TW -f BIG5 " + dir + "/zh_TW.BIG5 >/dev/null 2>&1").c_str());
  if (!std::filesystem::exists(dir + "/zh_TW.BIG5")) GTEST_SKIP() << "cannot make a Big5 locale here";

  std::ofstream(dir + "/input", std::ios::binary)
      << convert("美食\n３\ntester\nsecret\n\n", "BIG5", "UTF-8");
  const std::string command = "LOCPATH=" + dir + " LC_ALL=zh_TW.BIG5 " + QUORREL_BINARY + " <" + dir +
                              "/input >" + dir + "/output 2>&1";
  // Status 0: the full-width limit came through the conversion as a number.
  ASSERT_EQ(std::system(command.c_str()), 0) << read_file(dir + "/output");

  const std::string shown = convert(read_file(dir + "/output"), "UTF-8", "BIG5");
  // The offline program says what it is, then asks.
  EXPECT_EQ(shown.rfind("離線版", 0), 0u) << shown;
  EXPECT_NE(shown.find("\n請輸入看板名稱: 請輸入每天不得超過幾篇: "), std::string::npos) << shown;
  EXPECT_NE(shown.find("◆ 美食 板超貼結果"), std::string::npos);
  EXPECT_NE(shown.find("超貼工具原始碼"), std::string::npos);
}
