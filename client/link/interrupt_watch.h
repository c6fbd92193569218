// Ctrl-C's wake-up (interrupt_wake_object) waited for by an Asio io_context,
// beside the link's own work.
#pragma once

#include <boost/asio/io_context.hpp>
#include <functional>
#include <memory>

class interrupt_watch {
 public:
  // Watches nothing when no interrupt_catcher is installed.
  explicit interrupt_watch(boost::asio::io_context& io);
  ~interrupt_watch();
  interrupt_watch(const interrupt_watch&) = delete;
  interrupt_watch& operator=(const interrupt_watch&) = delete;

  bool active() const;
  // Calls `done` with true once the wake-up is ready, or with false when the
  // wait was cancelled.
  void async_wait(std::function<void(bool)> done);
  void cancel();

 private:
  struct waiter;  // the system's own kind of Asio object
  std::unique_ptr<waiter> waiter_;
};
