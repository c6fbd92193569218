#include "util/interrupt.h"

#include <algorithm>

void pause_for(std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds(0)) return;
    // With no object, the wait is for the time or Ctrl-C alone.
    wait_ready(no_wait_object, ready_for::input, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
  }
}
