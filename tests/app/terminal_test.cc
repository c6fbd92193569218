// Drives the real program through a pseudo-terminal, as a user at a keyboard
// would, to check what only a terminal shows: the password is not echoed and
// the echo always comes back, on Ctrl-C and on every signal that ends the
// program too, and after Ctrl-Z and `fg` in a shell it is off again; and that
// while it holds the password no other process can read its memory. Also runs
// it under a Big5 locale, whose users type and read Big5, and with standard
// output or input that a terminal would not give: a closed pipe, an endless
// line.
#include <fcntl.h>
#include <iconv.h>
#include <linux/capability.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "release_addresses.h"  // made by CMake
#include "tests/temp_dir.h"

namespace {

using clock_type = std::chrono::steady_clock;

// How long the program may take to show what it surely shows: only a broken
// program makes a test wait this long, however slow the machine.
constexpr auto hang_guard = std::chrono::minutes(1);

class terminal_session {
 public:
  // The program itself, or, with `in_shell`, an interactive shell with job
  // control (dash, which leaves the terminal's modes as a stopped job left
  // them) in which the test starts the program.
  explicit terminal_session(bool in_shell = false) {
    const std::string& scratch = own_temp_dir();
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      setenv("LANG", "C.UTF-8", 1);
      // As after `ulimit -c unlimited`, in a folder of the test's own: a core
      // file the program let through would be seen.
      if (chdir(scratch.c_str()) != 0) _exit(126);
      rlimit core{};
      getrlimit(RLIMIT_CORE, &core);
      core.rlim_cur = core.rlim_max;
      setrlimit(RLIMIT_CORE, &core);
      // Without the power to trace any process even when run by root, so that
      // another process of the same user may read its memory unless the
      // program forbids that itself.
      prctl(PR_CAPBSET_DROP, CAP_SYS_PTRACE, 0, 0, 0);
      // Under AddressSanitizer the crash signals are the program's own to
      // handle, as they are in every other build.
      std::string sanitizer = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
      setenv("ASAN_OPTIONS", sanitizer.append(":handle_segv=0:handle_sigbus=0:handle_sigfpe=0").c_str(), 1);
      if (in_shell) {
        setenv("PS1", "test-shell$ ", 1);
        execl(dash, "dash", "-i", static_cast<char*>(nullptr));
      } else {
        execl(QUORREL_BINARY, QUORREL_BINARY, static_cast<char*>(nullptr));
      }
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

  // Reads until `text` has appeared in the output after what earlier waits
  // found (a shell's prompt comes again and again) and from byte `from` on;
  // false after the hang guard.
  bool wait_for(const std::string& text, std::size_t from = 0) {
    const auto give_up = clock_type::now() + hang_guard;
    std::size_t at;
    while ((at = output_.find(text, std::max(from, awaited_))) == std::string::npos) {
      if (clock_type::now() > give_up) return false;
      read_some(100);
    }
    awaited_ = at + text.size();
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
    for (const auto give_up = clock_type::now() + hang_guard; clock_type::now() < give_up; usleep(10000))
      if (echo_on() == wanted) return true;
    return false;
  }

  // The program's wait status, or -1 when it has not ended within the hang guard.
  int wait_status() {
    const auto give_up = clock_type::now() + hang_guard;
    while (clock_type::now() < give_up) {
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
  pid_t pid() const { return pid_; }
  const std::string& output() const { return output_; }

  static constexpr const char* dash = "/bin/dash";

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
  std::size_t awaited_ = 0;  // where the last text awaited ended
};

// The output from `from` on.
std::string output_since(const terminal_session& terminal, std::size_t from) { return terminal.output().substr(from); }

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

// Every signal whose default action ends a process, but SIGINT (Ctrl-C, which
// unwinds) and SIGPIPE (which the program ignores), and SIGKILL, which nothing
// can catch. The crash signals too: the handler only restores the terminal
// before the default action.
TEST(Terminal, EverySignalThatEndsTheProgramAtThePasswordPromptRestoresTheEcho) {
  const std::vector<int> signals = {
      SIGHUP,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,  SIGUSR2,
      SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,   SIGSYS,
      SIGRTMIN, SIGRTMIN + 1, SIGRTMAX};
  for (int s : signals) {
    SCOPED_TRACE(strsignal(s));
    terminal_session terminal;
    answer_first_three(terminal);
    ASSERT_TRUE(terminal.echo_becomes(false));
    terminal.signal(s);
    int status = terminal.wait_status();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), s);
    EXPECT_FALSE(WCOREDUMP(status));
    EXPECT_TRUE(terminal.echo_on());
  }
}

namespace {

// Whether a process of the same user that cannot trace every process (without
// CAP_SYS_PTRACE, as any user's process but root's) may read the memory of
// process `pid`, a program started by terminal_session; none when the test
// cannot set up such a reader. Reads from a thread of its own, whose
// capabilities alone it changes.
std::optional<bool> memory_readable_by_the_same_user(pid_t pid) {
  std::optional<bool> readable;
  std::thread reader([&] {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, data) != 0) return;
    data[0].effective &= ~(1u << CAP_SYS_PTRACE);
    if (syscall(SYS_capset, &header, data) != 0) return;
    const int fd = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    readable = fd >= 0;
    if (fd >= 0) close(fd);
  });
  reader.join();
  return readable;
}

}  // namespace

// At the password prompt, where the password is about to be in its memory.
TEST(Terminal, NoCoreFileAndNoOtherProcessReadsTheProgramsMemory) {
  terminal_session terminal;
  answer_first_three(terminal);
  ASSERT_TRUE(terminal.echo_becomes(false));
  std::ifstream limits("/proc/" + std::to_string(terminal.pid()) + "/limits");
  std::string line;
  while (std::getline(limits, line) && !line.starts_with("Max core file size")) {
  }
  EXPECT_TRUE(std::regex_search(line, std::regex("^Max core file size +0 +0 +bytes"))) << line;
  const std::optional<bool> readable = memory_readable_by_the_same_user(terminal.pid());
  ASSERT_TRUE(readable) << "cannot give up CAP_SYS_PTRACE";
  EXPECT_FALSE(*readable);
}

TEST(Terminal, CtrlZAtThePasswordPromptThenFgKeepsThePasswordUnechoed) {
  if (access(terminal_session::dash, X_OK) != 0)
    GTEST_SKIP() << "no " << terminal_session::dash << " for job control";
  terminal_session shell(true);
  ASSERT_TRUE(shell.wait_for("test-shell$ ")) << shell.output();
  shell.type(std::string(QUORREL_BINARY) + "\r");
  answer_first_three(shell);
  ASSERT_TRUE(shell.echo_becomes(false));
  shell.type("\x1a");  // Ctrl-Z
  ASSERT_TRUE(shell.wait_for("Stopped")) << shell.output();
  ASSERT_TRUE(shell.wait_for("test-shell$ ")) << shell.output();
  // As the stopped program left the terminal: dash, unlike bash, keeps no
  // modes of its own to put back.
  EXPECT_TRUE(shell.echo_on());
  const std::size_t resumed = shell.output().size();
  shell.type("fg\r");
  EXPECT_TRUE(shell.echo_becomes(false)) << output_since(shell, resumed);
  EXPECT_TRUE(shell.wait_for("請輸入密碼: ", resumed)) << output_since(shell, resumed);
  shell.type("hunter2\r");
  ASSERT_TRUE(shell.wait_for("按 Enter 結束")) << output_since(shell, resumed);
  EXPECT_EQ(output_since(shell, resumed).find("hunter2"), std::string::npos) << output_since(shell, resumed);
  EXPECT_NE(output_since(shell, resumed).find("超貼結果"), std::string::npos);
  shell.type("\r");
  ASSERT_TRUE(shell.wait_for("test-shell$ ")) << output_since(shell, resumed);
  shell.type("exit $?\r");  // the shell ends with the program's status
  int status = shell.wait_status();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The shell writes over the prompt when the program stops; going on, the
// program shows it again, so the user does not type into a blank line.
TEST(Terminal, CtrlZAtAPromptThenFgShowsThePromptAgain) {
  if (access(terminal_session::dash, X_OK) != 0)
    GTEST_SKIP() << "no " << terminal_session::dash << " for job control";
  terminal_session shell(true);
  ASSERT_TRUE(shell.wait_for("test-shell$ ")) << shell.output();
  shell.type(std::string(QUORREL_BINARY) + "\r");
  const struct {
    const char* prompt;
    const char* reply;
  } prompts[] = {{"請輸入看板名稱: ", "Food"}, {"請輸入每天不得超過幾篇: ", "3"}, {"請輸入帳號: ", "tester"}};
  for (const auto& p : prompts) {
    SCOPED_TRACE(p.prompt);
    ASSERT_TRUE(shell.wait_for(p.prompt)) << shell.output();
    shell.type("\x1a");  // Ctrl-Z
    const std::size_t stopped = shell.output().size();
    ASSERT_TRUE(shell.wait_for("Stopped", stopped)) << output_since(shell, stopped);
    ASSERT_TRUE(shell.wait_for("test-shell$ ", stopped)) << output_since(shell, stopped);
    const std::size_t resumed = shell.output().size();
    shell.type("fg\r");
    ASSERT_TRUE(shell.wait_for(p.prompt, resumed)) << output_since(shell, resumed);
    // Only the prompt: not the prompts before it as well.
    EXPECT_EQ(output_since(shell, resumed).find("請輸入看板名稱: 請輸入"), std::string::npos) << output_since(shell, resumed);
    shell.type(std::string(p.reply) + "\r");
  }
  ASSERT_TRUE(shell.wait_for("請輸入密碼: ")) << shell.output();
  ASSERT_TRUE(shell.echo_becomes(false));
  shell.type("hunter2\r");
  ASSERT_TRUE(shell.wait_for("按 Enter 結束")) << shell.output();
  shell.type("\r");
  const std::size_t ended = shell.output().size();
  ASSERT_TRUE(shell.wait_for("test-shell$ ", ended)) << shell.output();
  shell.type("exit $?\r");
  int status = shell.wait_status();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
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

// A file holding `text`, opened for reading; its offset tells how much of it
// the program read.
int file_holding(const std::string& text) {
  std::FILE* file = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), file);
  std::fflush(file);
  int fd = dup(fileno(file));
  std::fclose(file);
  lseek(fd, 0, SEEK_SET);
  return fd;
}

std::string contents(int fd) {
  std::string text;
  lseek(fd, 0, SEEK_SET);
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  return text;
}

// Runs the program on the given descriptors, with no terminal, and returns its wait status.
int run_program(int input, int output, int error) {
  pid_t pid = fork();
  if (pid == 0) {
    dup2(input, STDIN_FILENO);
    dup2(output, STDOUT_FILENO);
    dup2(error, STDERR_FILENO);
    setenv("LANG", "C.UTF-8", 1);
    signal(SIGPIPE, SIG_DFL);  // as a shell would start it
    execl(QUORREL_BINARY, QUORREL_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = -1;
  waitpid(pid, &status, 0);
  return status;
}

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
  const std::string dir = own_temp_dir() + "/big5";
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
  // The footer names the addresses this build was given, or says that it names none.
  auto named = [](std::string_view given, const char* none) { return std::string(given.empty() ? none : given); };
  EXPECT_NE(shown.find("\r\n超貼工具原始碼\r\n" + named(given_source_code_address, "（這份工具未註明原始碼位址）") +
                       "\r\n超貼工具直接打包下載\r\n" + named(given_download_address, "（這份工具未註明下載位址）") +
                       "\r\n"),
            std::string::npos)
      << shown;

  // An argument typed in Big5 is named as typed.
  const std::string misuse = "LOCPATH=" + dir + " LC_ALL=zh_TW.BIG5 " + QUORREL_BINARY + " '" +
                             convert("美食", "BIG5", "UTF-8") + "' </dev/null 2>" + dir + "/misuse";
  const int status = std::system(misuse.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
  EXPECT_EQ(convert(read_file(dir + "/misuse"), "UTF-8", "BIG5"),
            "quorrel-offline: 無法理解的參數「美食」；用法請見 quorrel-offline --help\n");
}

TEST(Terminal, AClosedOutputDoesNotEndTheRunBeforeLogout) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  close(out[0]);  // the reader is gone, as after `quorrel | head -1`
  const int input = file_holding("Food\n3\ntester\nhunter2\n\n");
  const int error = file_holding("");
  const int status = run_program(input, out[1], error);
  close(out[1]);
  const std::string errors = contents(error);
  ASSERT_TRUE(WIFEXITED(status)) << (WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "") << errors;
  EXPECT_EQ(WEXITSTATUS(status), 1) << errors;
  // Nothing failed but the output: the session logged out and the final prompt was answered.
  EXPECT_EQ(errors, "無法寫到標準輸出（Broken pipe），有些輸出沒有顯示\n");
  close(input);
  close(error);
}

TEST(Terminal, AnEndlessReplyIsRefusedWithNothingElseRead) {
  const int input = file_holding(std::string(200000, 'x') + "\n3\ntester\nhunter2\n\n");
  const int output = file_holding("");
  const int error = file_holding("");
  const int status = run_program(input, output, error);
  const std::string errors = contents(error);
  ASSERT_TRUE(WIFEXITED(status)) << errors;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(errors, "「請輸入看板名稱: 」的回答太長（超過 65536 位元組），其後的輸入沒有讀取；請重新執行。\n");
  EXPECT_LE(lseek(input, 0, SEEK_CUR), 65536 + 2);
  const std::string shown = contents(output);
  EXPECT_EQ(shown.substr(shown.find('\n') + 1), "請輸入看板名稱: ");  // after the offline program's notice
  close(input);
  close(output);
  close(error);
}
