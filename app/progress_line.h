// A scan's progress on standard error, one line rewritten in place: count done,
// rate and time left. Shown only on a terminal, so logs and pipes stay clean.
// The line never reaches the terminal's last column: a line that wraps can only
// be erased row by row, and each update would leave a row behind.
#pragma once

#include <cstdint>
#include <string>

#include "app/console.h"
#include "util/clock.h"

class progress_line {
 public:
  progress_line(console& user, const local_clock& clock, bool on_terminal)
      : user_(user), clock_(clock), enabled_(on_terminal) {}

  // `total` 0 says the scan has ended: the line is erased.
  void show(std::int64_t done, std::int64_t total);
  // Erases the line for a moment, so that a log line (a reconnect, say) does
  // not land on it; the next show() draws it again.
  void hide();

  // The line's text, e.g. "讀取文章 120/2000 (6%)，每秒 8.5 篇，約剩 3 分 41 秒".
  static std::string text(std::int64_t done, std::int64_t total, double seconds);
  // The line for a terminal `columns` wide: as much of text() as fits before
  // the last column, whole parts first (the rate goes, then the time left).
  static std::string fitted(std::int64_t done, std::int64_t total, double seconds, int columns);

 private:
  console& user_;
  const local_clock& clock_;
  bool enabled_;
  bool running_ = false;  // a scan is under way
  bool drawn_ = false;    // the line is on the terminal
  double started_ = 0;
  double last_drawn_ = 0;
};
