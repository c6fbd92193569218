/*
 * Turns SIGINT into an exception thrown from ordinary code. The handler only sets a flag and
 * writes a byte to a pipe, which ends a poll even when the signal came just before it; the next
 * check clears both and throws. The flag, the pipe and the saved action are shared by the whole
 * process.
 */
#include "client/interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "client/errors.h"

namespace {

// Signal-handler state: the only process-wide mutable state a signal allows.
volatile sig_atomic_t pending = 0;
int wake_pipe[2] = {-1, -1};
struct sigaction previous_action;

void on_sigint(int) {
  int saved_errno = errno;
  pending = 1;
  if (wake_pipe[1] >= 0) {
    char byte = 1;
    // A full pipe drops the byte, but is readable already.
    [[maybe_unused]] ssize_t n = write(wake_pipe[1], &byte, 1);
  }
  errno = saved_errno;
}

void drain_wake_pipe() {
  if (wake_pipe[0] < 0) return;
  char buffer[64];
  // Ends once the non-blocking pipe is empty and read returns -1.
  while (read(wake_pipe[0], buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

sigint_catcher::sigint_catcher() {
  if (pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0)
    throw std::system_error(errno, std::generic_category(), "cannot create the interrupt pipe");
  struct sigaction action {};
  action.sa_handler = on_sigint;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: blocking calls return EINTR
  sigaction(SIGINT, &action, &previous_action);
}

sigint_catcher::~sigint_catcher() {
  // The handler goes first, so that a later SIGINT does not write to a closed descriptor.
  sigaction(SIGINT, &previous_action, nullptr);
  close(wake_pipe[0]);
  close(wake_pipe[1]);
  wake_pipe[0] = wake_pipe[1] = -1;
}

bool interrupt_pending() { return pending != 0; }

void throw_if_interrupted() {
  if (!pending) return;
  // Cleared before draining: a signal landing in between leaves its mark set for the next check.
  pending = 0;
  drain_wake_pipe();
  throw interrupted();
}

int interrupt_wake_fd() { return wake_pipe[0]; }

bool wait_for_fd(int fd, short events, int timeout_ms) {
  throw_if_interrupted();
  struct pollfd fds[2] = {{fd, events, 0}, {wake_pipe[0], POLLIN, 0}};
  int ready = poll(fds, wake_pipe[0] >= 0 ? 2 : 1, timeout_ms);
  if (ready < 0 && errno != EINTR)
    throw std::system_error(errno, std::generic_category(), "cannot wait for input");
  // A SIGINT that cut poll short throws here; after another signal, ready is -1 and the result
  // false.
  throw_if_interrupted();
  return ready > 0 && fds[0].revents != 0;
}

void raise_interrupt() { on_sigint(SIGINT); }
