#include "client/link/bbs_link.h"

#include "client/link/telnet.h"

#include <algorithm>
#include <cmath>
#include <utility>

using clock_type = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// Most a pump takes in before the screen is looked at again: many whole redraws.
constexpr std::size_t pump_budget = 256 * 1024;

// The server reads keys only once it has dealt with all it read before, at
// most this many bytes at a time (mbbsd/io.c: a ring buffer of IBUFSIZE 128),
// telnet commands taken out, and draws the screen only when no key is left
// over (pfterm's refresh, and dogetch on either screen layer, skip drawing
// while keys wait). Where it runs out of bytes depends on how they were cut
// on their way: its receive window is about half a kilobyte, so a relay in
// front of it passes them on in pieces of any size.
constexpr std::size_t service_read_size = 127;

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
  send_keys(keys);
  keys_unanswered_ = true;
}

void bbs_link::send_keys(std::string_view keys, std::size_t padding) {
  // Keys of their own, after the last frame sent ahead was taken: what was
  // kept back is drawn now.
  if (in_flight_ == 0) hold_after_clear(std::nullopt);
  wipe_on_exit wipe(out_);
  telnet_escape(keys, out_);
  telnet_nops(padding, out_);
  write(out_.view());
  redraws_owed_ += static_cast<int>(std::count(keys.begin(), keys.end(), '\x0c'));
  answered_ = false;
}

void bbs_link::count_clears() {
  // Each clear pays for a redraw asked for; one more is the service's own.
  const std::uint64_t clears = view().clears() - clears_seen_;
  clears_seen_ = view().clears();
  redraws_owed_ = static_cast<int>(std::max<std::int64_t>(0, redraws_owed_ - static_cast<std::int64_t>(clears)));
}

void bbs_link::hold_after_clear(std::optional<std::uint64_t> limit) {
  // What was kept back and is now let through may hold clears.
  terminal_.hold_after_clear(limit);
  count_clears();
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
  // Nothing sent ahead is awaited: what was kept back is drawn.
  if (in_flight_ == 0) hold_after_clear(std::nullopt);
  const auto deadline = clock_type::now() + wait;
  auto bytes = read(wait);
  if (!bytes) return false;
  first_heard_ = clock_type::now();
  // Take what is already waiting, so a screen is judged whole rather than
  // halfway through a redraw.
  std::size_t taken = 0;
  for (;;) {
    reply_.clear();
    terminal_.receive(*bytes, reply_);
    if (!reply_.empty()) write(reply_);
    count_clears();
    taken += bytes->size();
    if (taken >= pump_budget || clock_type::now() >= deadline) return true;
    bytes = read(milliseconds(0));
    if (!bytes) return true;
  }
}

namespace {

milliseconds between(clock_type::time_point from, clock_type::time_point to) {
  return std::chrono::duration_cast<milliseconds>(to - from);
}

}  // namespace

std::string bbs_link::stopped_at(std::string_view what, clock_type::time_point start) const {
  const long seconds = std::lround(std::chrono::duration<double>(clock_type::now() - start).count());
  std::string message = "等待";
  message.append(what).append("逾時 (").append(std::to_string(seconds)).append(" 秒)，畫面停在「");
  return message.append(view().line(0)).append("」");
}

void bbs_link::wait_for(const screen_ready_fn& ready, milliseconds timeout, std::string_view what, bool fresh_only,
                        milliseconds service_pause) {
  // Keys sent on their own, and now a wait for what they bring: a round trip.
  if (std::exchange(keys_unanswered_, false)) ++round_trips_;
  await(ready, {}, timeout, what, fresh_only, service_pause);
}

void bbs_link::wait_unprompted(const screen_ready_fn& ready, milliseconds timeout, std::string_view what,
                               bool fresh_only) {
  if (std::exchange(keys_unanswered_, false)) ++round_trips_;
  await(ready, {}, timeout, what, fresh_only, {}, false);
}

void bbs_link::throw_silent(std::string_view what, clock_type::time_point start, std::string_view missing) const {
  const long seconds = std::lround(std::chrono::duration<double>(clock_type::now() - start).count());
  std::string message = "等待";
  message.append(what).append("時 PTT 沒有回應 (").append(std::to_string(seconds)).append(" 秒內").append(missing);
  throw link_silent(message.append(")，畫面停在「").append(view().line(0)).append("」"));
}

void bbs_link::await(const screen_ready_fn& ready, const screen_ready_fn& unless, milliseconds timeout,
                     std::string_view what, bool fresh_only, milliseconds service_pause, bool ask_redraw) {
  const auto start = clock_type::now();
  // A redraw still owed would show a screen from before the keys sent since.
  const auto done = [&] {
    if (!(redraws_owed_ == 0 && ready(view())) && !(unless && unless(view()))) return false;
    answered_ = true;
    return true;
  };
  if (!fresh_only && done()) return;
  const auto deadline = start + timeout;
  const milliseconds limit = std::max(times_.quiet_limit(), service_pause);
  auto quiet_since = start;  // the last bytes, or the start
  milliseconds longest_quiet{0};
  bool heard = false;
  for (;;) {
    const auto until = ask_redraw ? std::min(deadline, quiet_since + limit) : deadline;
    const auto now = clock_type::now();
    if (now >= until || !pump(between(now, until))) break;
    // Keys just sent, and the first bytes after them: the link's round trip
    // at the most.
    if (fresh_only && quiet_since == start) times_.came_back(between(start, first_heard_));
    longest_quiet = std::max(longest_quiet, between(quiet_since, first_heard_));
    quiet_since = clock_type::now();
    heard = true;
    if (done()) {
      times_.answered(longest_quiet);
      return;
    }
  }
  if (!ask_redraw) {
    ++quiet_waits_;
    throw_silent(what, start, heard ? "沒有送來等待的畫面" : "沒有收到任何資料");
  }

  // The wait ran out, or the link went quiet: either the screen awaited is not
  // coming (another one is on screen) or the link is dead. A live service
  // answers a redraw, drawing its screen whole.
  const std::uint64_t clears_before = view().clears();
  ++quiet_waits_;
  send_keys("\x0c");
  const auto asked_until = clock_type::now() + limit;
  heard = false;
  for (;;) {
    auto until = asked_until;
    // Once every redraw owed came, the screen is judged as soon as the last
    // is whole.
    if (redraws_owed_ == 0) until = std::min(until, quiet_since + times_.settle_time());
    const auto now = clock_type::now();
    if (now >= until || !pump(between(now, until))) break;
    longest_quiet = std::max(longest_quiet, between(quiet_since, first_heard_));
    quiet_since = clock_type::now();
    heard = true;
    if (done()) {
      times_.answered(longest_quiet);
      return;
    }
  }
  if (!heard || view().clears() == clears_before)
    throw_silent(what, start, heard ? "沒有重畫畫面" : "沒有收到任何資料，要求重畫也沒有回應");
  // The service redrew, and had all this time to redraw as often as it was
  // asked: what it still owes it dropped (it may throw away keys typed ahead).
  redraws_owed_ = 0;
  if (done()) {
    times_.answered(longest_quiet);
    return;
  }
  throw wait_timeout(stopped_at(what, start));
}

void bbs_link::send_and_wait(std::string_view keys, const screen_ready_fn& ready, milliseconds timeout,
                             std::string_view what) {
  ++round_trips_;
  counted_upto_ = ++sent_;
  keys_unanswered_ = false;  // keys sent just before are answered in the same wait
  send_keys(keys);
  await(ready, {}, timeout, what, true, {});
}

void bbs_link::request(std::string_view keys, const screen_ready_fn& ready, milliseconds timeout,
                       std::string_view what, const screen_ready_fn& unless) {
  ++round_trips_;
  counted_upto_ = ++sent_;
  keys_unanswered_ = false;
  const std::uint64_t clears_before = view().clears();
  std::string with_redraw(keys);
  with_redraw += '\x0c';
  send_keys(with_redraw);
  await([&](const screen& s) { return s.clears() > clears_before && ready(s); }, unless, timeout, what, true, {});
}

void bbs_link::send_ahead(std::string_view keys) {
  if (in_flight_ == 0) {
    hold_after_clear(std::nullopt);
    frames_end_ = view().clears();
  }
  // A redraw first, that ends the frame before: whatever the server draws
  // while it has only part of the keys comes after its clear, outside every
  // frame taken. Then the keys and the redraw of the frame, and NOPs enough
  // that a read that takes this redraw ends before the next request's.
  std::string framed = "\x0c";
  framed.append(keys).append("\x0c");
  ++in_flight_;
  ++sent_;
  send_keys(framed, (service_read_size - 1) / 2);
}

bool bbs_link::next_frame(const screen_ready_fn& ready, milliseconds timeout, std::string_view what) {
  if (in_flight_ == 0) return false;
  // Each request sent ahead brings two clears: the one that ends the frame
  // before, and its own. Its frame ends where the next request's first clear
  // begins; until then it may still be drawing.
  const std::uint64_t end = frames_end_ + 2;
  hold_after_clear(end);
  const std::uint64_t request = sent_ - static_cast<std::uint64_t>(in_flight_) + 1;
  frames_end_ = end;
  const auto whole = [&] { return view().clears() >= end && (terminal_.held() || ready(view())); };
  const auto start = clock_type::now();
  const auto deadline = start + timeout;
  const milliseconds limit = times_.quiet_limit();
  auto quiet_since = start;
  milliseconds longest_quiet{0};
  bool counted = false;
  bool probed = false, heard_since = false;
  try {
    while (!whole()) {
      if (!counted && request > counted_upto_) {
        ++round_trips_;
        counted_upto_ = sent_;
        keys_unanswered_ = false;  // keys sent since are answered in the same wait
      }
      counted = true;
      const auto now = clock_type::now();
      const auto until = std::min(deadline, quiet_since + limit);
      if (now < until && pump(between(now, until))) {
        longest_quiet = std::max(longest_quiet, between(quiet_since, first_heard_));
        quiet_since = clock_type::now();
        heard_since = true;
        continue;
      }
      if (clock_type::now() >= deadline || (probed && heard_since)) {
        --in_flight_;
        return false;
      }
      if (probed) throw_silent(what, start, "沒有收到任何資料，要求重畫也沒有回應");
      // Quiet for long: a live service answers a redraw (which puts the
      // frames after this one out of step, to be drained).
      ++quiet_waits_;
      send_keys("\x0c");
      probed = true;
      heard_since = false;
      quiet_since = clock_type::now();
    }
  } catch (...) {
    // What is in flight can no longer be told apart.
    in_flight_ = 0;
    hold_after_clear(std::nullopt);
    throw;
  }
  --in_flight_;
  if (counted) times_.answered(longest_quiet);
  const bool came = view().clears() == end && ready(view());
  if (came && in_flight_ == 0 && redraws_owed_ == 0) answered_ = true;
  return came;
}

void bbs_link::drain(milliseconds timeout, const screen_ready_fn& whole) {
  in_flight_ = 0;
  hold_after_clear(std::nullopt);
  const auto deadline = clock_type::now() + timeout;
  for (;;) {
    // The last frame owed came whole, and nothing more is there to read.
    if (redraws_owed_ == 0 && whole && whole(view()) && !pump(milliseconds(0))) {
      answered_ = true;
      return;
    }
    const auto now = clock_type::now();
    if (now >= deadline) return;
    // Everything owed came: a moment's quiet says the service is done. A link
    // quiet for longer while redraws are owed is left to the next request's
    // probe.
    const milliseconds wait = redraws_owed_ == 0 ? times_.settle_time() : times_.quiet_limit();
    if (!pump(std::min(between(now, deadline), wait))) {
      // Quiet with nothing owed: the screen is where the keys led.
      ++quiet_waits_;
      answered_ = redraws_owed_ == 0;
      return;
    }
  }
}
