#include "util/interrupt.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <system_error>


namespace {

// The console control handler's state: it runs on a thread of its own, which
// the system starts for each event.
std::atomic<bool> pending{false};
// Manual-reset: set while an interrupt waits to be taken.
std::atomic<HANDLE> wake{nullptr};
// The thread in a blocking read (an interruptible_read), whose read Ctrl-C
// cancels. Each thread's handle lives as long as the thread.
std::atomic<HANDLE> reading_thread{nullptr};

// How long the console's closing may hold the process: Windows ends it about
// five seconds after the close, so the run has a little less than that to log
// out. The run ends the process itself as soon as it has.
constexpr DWORD close_grace_ms = 4500;

void mark_interrupt() {
  pending.store(true);  // before the wake-up, so that whoever sees it sees the mark
  if (HANDLE event = wake.load()) SetEvent(event);
}

// A read may be about to start when Ctrl-C comes, with nothing to cancel yet:
// tried again for a moment, until the read ends.
void cancel_blocking_read() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    HANDLE thread = reading_thread.load();
    if (!thread || CancelSynchronousIo(thread)) return;
    Sleep(10);
  }
}

BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      mark_interrupt();
      cancel_blocking_read();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The process ends when this returns: the run unwinds meanwhile, logs
      // out and ends the process first.
      mark_interrupt();
      cancel_blocking_read();
      Sleep(close_grace_ms);
      return TRUE;
    default:
      return FALSE;
  }
}

// This thread's own handle, for CancelSynchronousIo from the handler's thread.
class thread_handle {
 public:
  thread_handle() {
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &handle_, THREAD_TERMINATE, FALSE,
                    0);
  }
  ~thread_handle() {
    if (handle_) CloseHandle(handle_);
  }
  thread_handle(const thread_handle&) = delete;
  thread_handle& operator=(const thread_handle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace

interrupt_catcher::interrupt_catcher() {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!event) throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "無法等待 Ctrl-C");
  wake.store(event);
  if (!SetConsoleCtrlHandler(on_console_event, TRUE)) {
    const DWORD error = GetLastError();
    wake.store(nullptr);
    CloseHandle(event);
    throw std::system_error(static_cast<int>(error), std::system_category(), "cannot catch Ctrl-C");
  }
}

interrupt_catcher::~interrupt_catcher() {
  SetConsoleCtrlHandler(on_console_event, FALSE);
  if (HANDLE event = wake.exchange(nullptr)) CloseHandle(event);
}

bool interrupt_pending() { return pending.load(); }

void throw_if_interrupted() {
  if (!pending.exchange(false)) return;
  if (HANDLE event = wake.load()) ResetEvent(event);
  throw interrupted();
}

wait_object interrupt_wake_object() {
  HANDLE event = wake.load();
  return event ? reinterpret_cast<wait_object>(event) : no_wait_object;
}

void take_wake_up() {
  // Emptied first: a Ctrl-C arriving meanwhile has set its mark by the time
  // its wake-up can be taken, so it is thrown below, not lost.
  if (HANDLE event = wake.load()) ResetEvent(event);
  throw_if_interrupted();
}

bool wait_ready(wait_object object, ready_for, int timeout_ms) {
  using clock_type = std::chrono::steady_clock;
  const auto deadline = clock_type::now() + std::chrono::milliseconds(timeout_ms);
  throw_if_interrupted();
  for (;;) {
    DWORD wait_ms = INFINITE;
    if (timeout_ms >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count();
      wait_ms = static_cast<DWORD>(std::clamp<long long>(left, 0, 1 << 30));
    }
    HANDLE handles[2];
    DWORD count = 0;
    if (object != no_wait_object) handles[count++] = reinterpret_cast<HANDLE>(object);
    HANDLE event = wake.load();
    if (event) handles[count++] = event;
    if (count == 0) {
      Sleep(wait_ms);
      return false;
    }
    const DWORD result = WaitForMultipleObjects(count, handles, FALSE, wait_ms);
    if (result == WAIT_TIMEOUT) return false;
    if (result == WAIT_FAILED)
      throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "無法等待輸入");
    if (event && result == WAIT_OBJECT_0 + count - 1) {
      take_wake_up();  // throws on Ctrl-C
      // A stray wake-up, now taken: wait on for the rest of the time.
      if (object != no_wait_object && WaitForSingleObject(handles[0], 0) == WAIT_OBJECT_0) return true;
      if (wait_ms != 0) continue;
      return false;
    }
    return true;
  }
}

void raise_interrupt() { mark_interrupt(); }

interruptible_read::interruptible_read() {
  static thread_local thread_handle self;
  reading_thread.store(self.get());
}

interruptible_read::~interruptible_read() { reading_thread.store(nullptr); }

ready_mark::ready_mark() {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!event)
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "無法建立等待用的事件");
  object_ = reinterpret_cast<wait_object>(event);
}

ready_mark::~ready_mark() { CloseHandle(reinterpret_cast<HANDLE>(object_)); }

void ready_mark::set() { SetEvent(reinterpret_cast<HANDLE>(object_)); }
