#include "client/link/bbs_link.h"

#include "client/link/telnet.h"

using clock_type = std::chrono::steady_clock;
using std::chrono::milliseconds;

void bbs_link::send(std::string_view keys) { connection_->write(telnet_escape(keys)); }

bool bbs_link::pump(milliseconds wait) {
  auto bytes = connection_->read(wait);
  if (!bytes) return false;
  // Take everything already waiting, so a screen is judged whole rather than
  // halfway through a redraw.
  while (bytes) {
    reply_.clear();
    terminal_.receive(*bytes, reply_);
    if (!reply_.empty()) connection_->write(reply_);
    bytes = connection_->read(milliseconds(0));
  }
  return true;
}

void bbs_link::wait_for(const screen_ready_fn& ready, milliseconds timeout, std::string_view what, bool fresh_only) {
  auto deadline = clock_type::now() + timeout;
  if (!fresh_only && ready(view())) return;
  for (;;) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - clock_type::now());
    if (left <= milliseconds(0) || !pump(left)) {
      auto seconds = std::chrono::duration_cast<std::chrono::duration<double>>(timeout).count();
      std::string message = "no answer from the service within ";
      message.append(std::to_string(static_cast<int>(seconds + 0.5))).append(" s while waiting for ").append(what);
      // Where the session stood: the screen's top line names it.
      if (std::string top = view().line(0); !top.empty()) message.append(" (the screen shows 「").append(top).append("」)");
      message.append("; the service may be slow or the connection down, try again later");
      throw wait_timeout(message);
    }
    if (ready(view())) return;
  }
}

void bbs_link::send_and_wait(std::string_view keys, const screen_ready_fn& ready, milliseconds timeout,
                             std::string_view what) {
  ++round_trips_;
  send(keys);
  wait_for(ready, timeout, what, true);
}

void bbs_link::request(std::string_view keys, const screen_ready_fn& ready, milliseconds timeout,
                       std::string_view what) {
  ++round_trips_;
  const std::uint64_t clears_before = view().clears();
  std::string with_redraw(keys);
  with_redraw += '\x0c';
  send(with_redraw);
  wait_for([&](const screen& s) { return s.clears() > clears_before && ready(s); }, timeout, what, true);
}
