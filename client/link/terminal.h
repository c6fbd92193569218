// What the client sees of the service: the server's raw bytes go through the
// telnet layer and the escape-sequence parser onto an 80x24 screen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/link/screen.h"
#include "client/link/telnet.h"
#include "client/link/vt_parser.h"

class terminal {
 public:
  explicit terminal(text_encoding encoding = text_encoding::big5) : parser_(encoding) {}

  // Feeds bytes as they came from the server; appends the telnet answers owed to
  // the server to `reply`.
  void receive(std::string_view bytes, std::string& reply);
  void set_encoding(text_encoding encoding) { parser_.set_encoding(encoding); }
  text_encoding encoding() const { return parser_.encoding(); }
  const screen& view() const { return screen_; }
  // Frame by frame: what comes after the screen's clear number `limit` is
  // kept back, unapplied, until the limit is raised (std::nullopt: no limit),
  // so that the screen can be read as it stood before the next frame began.
  void hold_after_clear(std::optional<std::uint64_t> limit);
  // Bytes kept back: a later frame has begun.
  bool held() const { return !held_.empty(); }
  // Keeps a copy of the data bytes (telnet removed, not yet decoded) from now
  // on, for telling the server's encoding from what it sends; until
  // stop_capture, and never more than the newest capture_limit bytes, so that
  // a long session does not keep everything it was sent.
  void start_capture() {
    capturing_ = true;
    captured_.clear();
    capture_cut_ = false;
    screen_at_capture_ = screen_;
  }
  // Draws the screen again from where the capture began, with what came since
  // decoded as `encoding` from then on: for a service that switched encoding
  // before the client could know (a redraw in UTF-8 read as Big5). False, and
  // nothing changed, when the capture no longer holds all that came.
  bool redecode_capture(text_encoding encoding);
  void stop_capture() {
    capturing_ = false;
    captured_.clear();
    captured_.shrink_to_fit();
  }
  const std::string& captured() const { return captured_; }

  static constexpr std::size_t capture_limit = 64 * 1024;

 private:
  telnet telnet_;
  vt_parser parser_;
  screen screen_;
  std::string data_;  // reused between calls
  std::string held_;  // data kept back at the clear limit
  std::optional<std::uint64_t> clear_limit_;
  void apply(std::string_view data);
  bool capturing_ = false;
  bool capture_cut_ = false;  // its oldest bytes were dropped
  std::string captured_;
  screen screen_at_capture_;
};
