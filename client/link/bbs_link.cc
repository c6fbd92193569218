#include "client/link/bbs_link.h"

#include "client/link/telnet.h"

#include <cmath>

using clock_type = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// Most a pump takes in before the screen is looked at again: many whole redraws.
constexpr std::size_t pump_budget = 256 * 1024;

// Empties a buffer on every way out of a scope.
class wipe_on_exit {
 public:
  explicit wipe_on_exit(secret_text& text) : text_(text) {}
  ~wipe_on_exit() { text_.clear(); }
  wipe_on_exit(const wipe_on_exit&) = delete;
  wipe_on_exit& operator=(const wipe_on_exit&) = delete;

 private:
  secret_text& text_;
};

}  // namespace

void bbs_link::send(std::string_view keys) {
  wipe_on_exit wipe(out_);
  telnet_escape(keys, out_);
  write(out_.view());
}

void bbs_link::write(std::string_view bytes) {
  try {
    connection_->write(bytes);
  } catch (const link_lost&) {
    throw;
  } catch (const bbs_error& failure) {
    throw link_lost(failure.what());
  }
}

std::optional<std::string> bbs_link::read(milliseconds wait) {
  try {
    return connection_->read(wait);
  } catch (const link_lost&) {
    throw;
  } catch (const bbs_error& failure) {
    throw link_lost(failure.what());
  }
}

bool bbs_link::pump(milliseconds wait) {
  const auto deadline = clock_type::now() + wait;
  auto bytes = read(wait);
  if (!bytes) return false;
  // Take what is already waiting, so a screen is judged whole rather than
  // halfway through a redraw.
  std::size_t taken = 0;
  for (;;) {
    reply_.clear();
    terminal_.receive(*bytes, reply_);
    if (!reply_.empty()) write(reply_);
    taken += bytes->size();
    if (taken >= pump_budget || clock_type::now() >= deadline) return true;
    bytes = read(milliseconds(0));
    if (!bytes) return true;
  }
}

void bbs_link::wait_for(const screen_ready_fn& ready, milliseconds timeout, std::string_view what, bool fresh_only) {
  auto deadline = clock_type::now() + timeout;
  if (!fresh_only && ready(view())) return;
  bool heard = false;
  for (;;) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - clock_type::now());
    if (left <= milliseconds(0) || !pump(left)) {
      const long seconds = std::lround(std::chrono::duration<double>(timeout).count());
      std::string message = "等待" + std::string(what) + "逾時 (" + std::to_string(seconds) + " 秒)，畫面停在「" +
                            view().line(0) + "」";
      // Not a byte in all that time, while an answer was due: the link is dead.
      if (!heard) throw link_silent(message + "；PTT 沒有任何回應");
      throw wait_timeout(message);
    }
    heard = true;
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
                       std::string_view what, const screen_ready_fn& unless) {
  ++round_trips_;
  const std::uint64_t clears_before = view().clears();
  std::string with_redraw(keys);
  with_redraw += '\x0c';
  send(with_redraw);
  wait_for([&](const screen& s) { return (s.clears() > clears_before && ready(s)) || (unless && unless(s)); },
           timeout, what, true);
}
