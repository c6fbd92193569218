#include "client/link/answer_times.h"

#include <algorithm>

using std::chrono::milliseconds;

void answer_times::answered(milliseconds quiet) { slowest_ = std::max(slowest_.value_or(milliseconds(0)), quiet); }

milliseconds answer_times::quiet_limit() const {
  if (!slowest_) return longest_;
  milliseconds limit = std::max(*slowest_ * margin, shortest_);
  for (int i = 0; i < doublings_ && limit < longest_; ++i) limit *= 2;
  return std::min(limit, longest_);
}

milliseconds answer_times::settle_time() const {
  // The service draws a redraw in one go: its pieces come no further apart
  // than its answers do.
  return std::min(std::max(slowest_.value_or(milliseconds(0)), milliseconds(300)), quiet_limit());
}
