// How long the service keeps quiet before it goes on, as seen on the links of
// one session: from that, how long a link may stay quiet while a screen is
// awaited before it is asked for a redraw, and then given up when even that
// brings nothing. A link that stops dead is thus known in a few seconds where
// the service has always answered in a fraction of that, and a slow service
// earns more patience the more slowly it answers.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>

class answer_times {
 public:
  // `longest` bounds the quiet limit, and is the limit before anything was
  // seen; `shortest` is the least it falls to, however fast the answers.
  explicit answer_times(std::chrono::milliseconds longest = std::chrono::seconds(20),
                        std::chrono::milliseconds shortest = std::chrono::seconds(2))
      : longest_(longest), shortest_(std::min(shortest, longest)) {}

  // A wait got its screen after keeping quiet for at most `quiet` at a time
  // (the first answer's delay included).
  void answered(std::chrono::milliseconds quiet);
  // Keys went out and the first bytes after them came `delay` later.
  void came_back(std::chrono::milliseconds delay) { shortest_round_trip_ = std::min(shortest_round_trip_.value_or(delay), delay); }
  // The shortest of those: the link's round trip, the service's own time
  // with it; none before any keys came back.
  std::optional<std::chrono::milliseconds> shortest_round_trip() const { return shortest_round_trip_; }
  // A link was given up for its silence: the next ones get twice the time each
  // (the service may have been busy rather than gone), up to `longest`.
  void gave_up_on_silence() { ++doublings_; }
  // The link came back and went on: new silences start from the plain limit.
  void went_on() { doublings_ = 0; }

  // How long a link may stay quiet while a screen is awaited.
  std::chrono::milliseconds quiet_limit() const;
  // How long a redraw that came is given to arrive whole before it is judged.
  std::chrono::milliseconds settle_time() const;

  // The quiet limit is this many times the longest quiet spell seen; with the
  // redraw's time after it, a link is dead after twice that.
  static constexpr int margin = 2;

 private:
  std::chrono::milliseconds longest_;
  std::chrono::milliseconds shortest_;
  std::optional<std::chrono::milliseconds> slowest_;  // the longest quiet spell seen
  std::optional<std::chrono::milliseconds> shortest_round_trip_;
  int doublings_ = 0;
};
