/*
 * Lets an io_context wait for Ctrl-C by watching a duplicate of the wake-up descriptor for input.
 * Without a wake-up object no waiter exists, and async_wait() requires active() to be true.
 */
#include <unistd.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <cerrno>
#include <system_error>

#include "client/link/interrupt_watch.h"
#include "util/interrupt.h"

struct interrupt_watch::waiter {
  boost::asio::posix::stream_descriptor descriptor;
};

interrupt_watch::interrupt_watch(boost::asio::io_context& io) {
  const wait_object wake = interrupt_wake_object();
  if (wake == no_wait_object) return;
  const int fd = ::dup(static_cast<int>(wake));  // the stream descriptor closes its own
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "無法等待 Ctrl-C");
  waiter_ = std::make_unique<waiter>(waiter{boost::asio::posix::stream_descriptor(io, fd)});
}

interrupt_watch::~interrupt_watch() = default;

bool interrupt_watch::active() const { return waiter_ != nullptr; }

void interrupt_watch::async_wait(std::function<void(bool)> done) {
  // This waits for readability without reading, so the wake-up stays pending for others. Any
  // error, not just cancellation, reaches done as false.
  waiter_->descriptor.async_wait(boost::asio::posix::descriptor_base::wait_read,
                                 [done = std::move(done)](boost::system::error_code ec) { done(!ec); });
}

void interrupt_watch::cancel() {
  if (waiter_) waiter_->descriptor.cancel();
}
