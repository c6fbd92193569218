#include "util/interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "client/errors.h"

namespace {

// A pipe that is never written: waiting on it only ends by time or Ctrl-C.
class quiet_pipe {
 public:
  quiet_pipe() {
    if (::pipe(fds_) != 0) throw std::runtime_error("cannot make a pipe");
  }
  ~quiet_pipe() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  int fd() const { return fds_[0]; }

 private:
  int fds_[2];
};

bool wake_fd_readable() {
  pollfd wake{static_cast<int>(interrupt_wake_object()), POLLIN, 0};
  return ::poll(&wake, 1, 0) == 1;
}

// A SIGINT that lands on another thread can write its byte after the waiting
// thread took the interrupt and emptied the pipe: a byte with no interrupt.
TEST(Interrupt, AWakeUpThatOutlivedItsInterruptIsTakenNotSpunOn) {
  interrupt_catcher catcher;
  quiet_pipe never;
  // The late byte, written through a second write end of the wake pipe.
  const std::string wake_path = "/proc/self/fd/" + std::to_string(static_cast<int>(interrupt_wake_object()));
  const int late = ::open(wake_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(late, 0);
  ASSERT_EQ(::write(late, "x", 1), 1);
  ::close(late);
  ASSERT_TRUE(wake_fd_readable());

  EXPECT_FALSE(wait_ready(never.fd(), ready_for::input, 20));  // not a Ctrl-C: the time passed
  EXPECT_FALSE(wake_fd_readable());  // taken, so the next wait blocks again

  raise_interrupt();  // a real one still ends a wait at once
  EXPECT_THROW(wait_ready(never.fd(), ready_for::input, -1), interrupted);
  EXPECT_FALSE(interrupt_pending());
  EXPECT_FALSE(wake_fd_readable());
}

}  // namespace
