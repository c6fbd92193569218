// Ctrl-C without killing the process. While an interrupt_catcher lives, Ctrl-C
// only marks an interrupt as pending and wakes every wait made through this
// header, so that the wait ends promptly and throws `interrupted` up to the run
// driver, which restores the terminal and logs out on its way out. On POSIX
// that is SIGINT; on Windows the console's Ctrl-C and Ctrl-Break, and the
// closing of its window, which leaves the process a few seconds to log out.
#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>

// A keyboard interrupt that arrived during a wait or a session call. Kept
// apart from the session's errors so that the run driver can end quietly
// instead of reporting a failure.
class interrupted : public std::runtime_error {
 public:
  interrupted() : std::runtime_error("keyboard interrupt") {}
};

class interrupt_catcher {
 public:
  interrupt_catcher();
  ~interrupt_catcher();
  interrupt_catcher(const interrupt_catcher&) = delete;
  interrupt_catcher& operator=(const interrupt_catcher&) = delete;
};

bool interrupt_pending();
// Throws `interrupted` (and clears the pending mark) when an interrupt is pending.
void throw_if_interrupted();

// What a wait watches besides Ctrl-C, as the system names it: a descriptor on
// POSIX, a handle that is signalled when it is ready on Windows.
using wait_object = std::intptr_t;
inline constexpr wait_object no_wait_object = -1;
enum class ready_for { input, output };  // Windows: a signalled handle is ready

// One wait for `object` to be ready, at most `timeout_ms` (-1: no limit).
// True when it is ready (or hung up); false when the time passed or another
// signal cut the wait short, so callers loop. A stray wake-up does not end the
// wait. Throws `interrupted` on Ctrl-C and std::system_error when the wait
// itself fails. With no_wait_object, waits for the time or Ctrl-C alone.
bool wait_ready(wait_object object, ready_for what, int timeout_ms);
// Ready while an interrupt is pending; no_wait_object when no catcher is
// installed. For waits that a library makes (Asio's): wait on it beside your
// own, and call take_wake_up() when it is ready.
wait_object interrupt_wake_object();
// Throws `interrupted` on Ctrl-C. Otherwise the wake-up outlived its interrupt
// (the signal landed on another thread, whose wake-up came after the interrupt
// was taken); it is emptied, so that the next wait blocks instead of spinning.
void take_wake_up();
// Waits `duration`, or less: throws `interrupted` on Ctrl-C.
void pause_for(std::chrono::milliseconds duration);
// Marks an interrupt as pending, as Ctrl-C would; for tests and scripted sessions.
void raise_interrupt();

// A blocking read of the system's that Ctrl-C must cut short, for as long as
// this lives on the reading thread: on Windows the catcher cancels the
// thread's read (it fails as cancelled); on POSIX the signal interrupts it.
class interruptible_read {
 public:
  interruptible_read();
  ~interruptible_read();
  interruptible_read(const interruptible_read&) = delete;
  interruptible_read& operator=(const interruptible_read&) = delete;
};

// A mark that one thread sets and another waits for with wait_ready: an
// eventfd on POSIX, an event on Windows.
class ready_mark {
 public:
  ready_mark();  // throws std::system_error when the system has none to give
  ~ready_mark();
  ready_mark(const ready_mark&) = delete;
  ready_mark& operator=(const ready_mark&) = delete;

  void set();
  wait_object object() const { return object_; }

 private:
  wait_object object_ = no_wait_object;
};
