// A byte stream to the service, whatever carries it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

class transport {
 public:
  virtual ~transport() = default;
  // Sends all of `data`. Throws bbs_error when the connection is gone.
  virtual void write(std::string_view data) = 0;
  // Waits at most `wait` for bytes from the service and returns what came, or none
  // when the time passed quietly. Throws bbs_error when the service closed the
  // connection and `interrupted` on Ctrl-C.
  virtual std::optional<std::string> read(std::chrono::milliseconds wait) = 0;
};
