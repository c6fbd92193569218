/*
 * Lets an io_context wait for Ctrl-C through a duplicate handle to the wake-up object. Without
 * that object no waiter exists: cancel() then does nothing, and async_wait() requires active() to
 * be true.
 */
#include <windows.h>

#include <boost/asio/windows/object_handle.hpp>
#include <system_error>

#include "client/link/interrupt_watch.h"
#include "util/interrupt.h"

struct interrupt_watch::waiter {
  boost::asio::windows::object_handle handle;
};

interrupt_watch::interrupt_watch(boost::asio::io_context& io) {
  const wait_object wake = interrupt_wake_object();
  if (wake == no_wait_object) return;
  HANDLE own = nullptr;  // the object handle closes its own
  // The duplicate keeps the original's access rights, and closing it leaves the original handle
  // open.
  if (!DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(wake), GetCurrentProcess(), &own, 0, FALSE,
                       DUPLICATE_SAME_ACCESS))
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "無法等待 Ctrl-C");
  waiter_ = std::make_unique<waiter>(waiter{boost::asio::windows::object_handle(io, own)});
}

interrupt_watch::~interrupt_watch() = default;

bool interrupt_watch::active() const { return waiter_ != nullptr; }

void interrupt_watch::async_wait(std::function<void(bool)> done) {
  // Any error, not just cancellation, reaches done as false.
  waiter_->handle.async_wait([done = std::move(done)](boost::system::error_code ec) { done(!ec); });
}

void interrupt_watch::cancel() {
  if (waiter_) waiter_->handle.cancel();
}
