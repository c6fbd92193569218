#include "util/interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>


namespace {

// Signal-handler state: the only process-wide mutable state a signal allows.
// The signal may land on any thread (one that a library started, say), so the
// mark is a lock-free atomic rather than a volatile flag.
std::atomic<bool> pending{false};
static_assert(std::atomic<bool>::is_always_lock_free);
int wake_pipe[2] = {-1, -1};
struct sigaction previous_action;

void on_sigint(int) {
  int saved_errno = errno;
  pending.store(true);  // before the byte, so that whoever sees the byte sees the mark
  if (wake_pipe[1] >= 0) {
    char byte = 1;
    // A full pipe is readable already, which is all the byte is for.
    [[maybe_unused]] ssize_t n = write(wake_pipe[1], &byte, 1);
  }
  errno = saved_errno;
}

void drain_wake_pipe() {
  if (wake_pipe[0] < 0) return;
  char buffer[64];
  while (read(wake_pipe[0], buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

interrupt_catcher::interrupt_catcher() {
  if (pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0)
    throw std::system_error(errno, std::generic_category(), "cannot create the interrupt pipe");
  struct sigaction action {};
  action.sa_handler = on_sigint;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: blocking calls return EINTR
  if (sigaction(SIGINT, &action, &previous_action) != 0) {
    const int error = errno;
    close(wake_pipe[0]);
    close(wake_pipe[1]);
    wake_pipe[0] = wake_pipe[1] = -1;
    throw std::system_error(error, std::generic_category(), "cannot catch Ctrl-C");
  }
}

interrupt_catcher::~interrupt_catcher() {
  sigaction(SIGINT, &previous_action, nullptr);
  close(wake_pipe[0]);
  close(wake_pipe[1]);
  wake_pipe[0] = wake_pipe[1] = -1;
}

bool interrupt_pending() { return pending.load(); }

void throw_if_interrupted() {
  if (!pending.exchange(false)) return;
  drain_wake_pipe();
  throw interrupted();
}

wait_object interrupt_wake_object() { return wake_pipe[0] >= 0 ? wake_pipe[0] : no_wait_object; }

void take_wake_up() {
  // Emptied first: a Ctrl-C arriving meanwhile has set its mark by the time its
  // byte can be taken, so it is thrown below, not lost.
  drain_wake_pipe();
  throw_if_interrupted();
}

bool wait_ready(wait_object object, ready_for what, int timeout_ms) {
  const int fd = static_cast<int>(object);
  const short events = what == ready_for::input ? POLLIN : POLLOUT;
  using clock_type = std::chrono::steady_clock;
  const auto deadline = clock_type::now() + std::chrono::milliseconds(timeout_ms);
  throw_if_interrupted();
  for (;;) {
    int wait_ms = timeout_ms;
    if (timeout_ms > 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count();
      wait_ms = left < 0 ? 0 : static_cast<int>(left);
    }
    struct pollfd fds[2] = {{fd, events, 0}, {wake_pipe[0], POLLIN, 0}};
    const int ready = poll(fds, wake_pipe[0] >= 0 ? 2 : 1, wait_ms);
    if (ready < 0) {
      if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "無法等待輸入");
      throw_if_interrupted();
      return false;  // another signal: the caller looks again
    }
    if (ready > 0 && wake_pipe[0] >= 0 && fds[1].revents != 0) {
      take_wake_up();  // throws on Ctrl-C
      // A stray wake-up, now taken: wait on for the rest of the time.
      if (fds[0].revents == 0 && wait_ms != 0) continue;
    }
    return ready > 0 && fds[0].revents != 0;
  }
}

void raise_interrupt() { on_sigint(SIGINT); }

// A signal interrupts a blocking read by itself (the catcher's handler has no
// SA_RESTART).
interruptible_read::interruptible_read() = default;
interruptible_read::~interruptible_read() = default;

ready_mark::ready_mark() {
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "無法建立等待用的事件");
  object_ = fd;
}

ready_mark::~ready_mark() { ::close(static_cast<int>(object_)); }

void ready_mark::set() {
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(static_cast<int>(object_), &one, sizeof one);  // cannot fail for a fresh eventfd
}
