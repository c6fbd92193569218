/*
 * Runs other programs for the tests, either to their end with input and output captured, or in the
 * background until the owning object goes. Both ways list the child's redirections first and then
 * start it through the same spawn helper; they differ in who waits for it. A finished command is
 * collected at once and its files read back, while a background one is polled without blocking and
 * stopped, with its whole process group, by the destructor.
 */
#include "tests/live/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

// A file in the temporary folder, removed when this goes.
class temp_file {
 public:
  temp_file() {
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR gives /tmp. mkstemp then replaces the X's in path_ itself, so path_
    // holds the real name from there on.
    path_ = std::string(base && *base ? base : "/tmp") + "/quorrel-live-XXXXXX";
    int fd = ::mkstemp(path_.data());
    if (fd < 0) throw std::runtime_error("cannot make a temporary file in " + path_);
    ::close(fd);
  }
  ~temp_file() { ::unlink(path_.c_str()); }
  temp_file(const temp_file&) = delete;
  temp_file& operator=(const temp_file&) = delete;

  const std::string& path() const { return path_; }
  std::string read() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void write(std::string_view text) const {
    std::ofstream out(path_, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }

 private:
  std::string path_;
};

class spawn_actions {
 public:
  spawn_actions() { posix_spawn_file_actions_init(&actions_); }
  ~spawn_actions() { posix_spawn_file_actions_destroy(&actions_); }
  spawn_actions(const spawn_actions&) = delete;
  spawn_actions& operator=(const spawn_actions&) = delete;
  void open(int fd, const std::string& path, int flags) {
    // The mode counts only when the flags hold O_CREAT, as for a background log.
    posix_spawn_file_actions_addopen(&actions_, fd, path.c_str(), flags, 0600);
  }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Looks the program up in PATH and throws if it cannot be started. argv must hold at least the
// program's name; args only borrows its strings, which is enough for the length of the call.
pid_t spawn(const std::vector<std::string>& argv, spawn_actions& actions, bool own_group) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (own_group) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group numbered as the child's pid, which lets the destructor signal
    // -pid_.
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  pid_t pid = -1;
  int error = posix_spawnp(&pid, args[0], actions.get(), &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

// Gives the exit code, or -1 if a signal ended the child or the wait failed; an interrupted wait
// is taken up again.
int wait_status(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

command_result run_command(const std::vector<std::string>& argv, std::string_view input) {
  // Files rather than pipes: nothing can block, however much is written.
  temp_file in, out, err;
  // The input must be complete before the child starts, as it reads a plain file and meets its end
  // there.
  in.write(input);
  spawn_actions actions;
  actions.open(0, in.path(), O_RDONLY);
  actions.open(1, out.path(), O_WRONLY | O_TRUNC);
  actions.open(2, err.path(), O_WRONLY | O_TRUNC);
  pid_t pid = spawn(argv, actions, false);
  command_result result;
  result.status = wait_status(pid);
  result.out = out.read();
  result.err = err.read();
  return result;
}

background_process::background_process(const std::vector<std::string>& argv, const std::string& log_path) {
  spawn_actions actions;
  actions.open(0, "/dev/null", O_RDONLY);
  actions.open(1, log_path, O_WRONLY | O_CREAT | O_TRUNC);
  actions.open(2, log_path, O_WRONLY | O_CREAT | O_APPEND);
  pid_ = spawn(argv, actions, true);
}

bool background_process::running() {
  if (reaped_) return false;
  int status = 0;
  // With WNOHANG, 0 means still running. Once collected, the pid may be given to another process,
  // so reaped_ stops further waits on it.
  if (::waitpid(pid_, &status, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

background_process::~background_process() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);
  // Up to 50 polls of 20 ms, about a second to end on SIGTERM before SIGKILL; each poll also
  // collects the child if it has ended.
  for (int i = 0; i < 50 && running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (running()) {
    ::kill(-pid_, SIGKILL);
    if (!reaped_) wait_status(pid_);
  }
}
