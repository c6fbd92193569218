// Ctrl-C without killing the process. While a sigint_catcher lives, SIGINT only
// marks an interrupt as pending and makes interrupt_wake_fd() readable, so that a
// blocking wait (console input, a socket) can end promptly and throw `interrupted`
// up to the run driver, which restores the terminal and logs out on its way out.
#pragma once

#include <chrono>

class sigint_catcher {
 public:
  sigint_catcher();
  ~sigint_catcher();
  sigint_catcher(const sigint_catcher&) = delete;
  sigint_catcher& operator=(const sigint_catcher&) = delete;
};

bool interrupt_pending();
// Throws `interrupted` (and clears the pending mark) when an interrupt is pending.
void throw_if_interrupted();
// Readable while an interrupt is pending; -1 when no sigint_catcher is installed.
// Poll it beside the descriptor you wait on, and call take_wake_up() when it is
// readable.
int interrupt_wake_fd();
// Throws `interrupted` on Ctrl-C. Otherwise the wake-up outlived its interrupt
// (the signal landed on another thread, whose byte came after the interrupt was
// taken); it is emptied, so that the next wait blocks instead of spinning.
void take_wake_up();
// One wait for `fd` to be ready for `events` (poll flags), at most `timeout_ms`
// (-1: no limit). True when it is ready (or hung up); false when the time passed
// or another signal cut the wait short, so callers loop. A stray wake-up does
// not end the wait. Throws `interrupted` on
// Ctrl-C and std::system_error when the wait itself fails.
bool wait_for_fd(int fd, short events, int timeout_ms);
// Waits `duration`, or less: throws `interrupted` on Ctrl-C.
void pause_for(std::chrono::milliseconds duration);
// Marks an interrupt as pending, as SIGINT would; for tests and scripted sessions.
void raise_interrupt();
