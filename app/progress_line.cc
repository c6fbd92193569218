/*
 * Builds the progress line from a count, a total and the elapsed seconds, and decides when to
 * redraw it. show() times the scan and limits the redraws, fitted() drops parts until the line
 * fits the terminal, and hide() blanks it. Both text() and fitted() start from the same parts, so
 * they differ only in what is left out.
 */
#include "app/progress_line.h"

#include <cmath>
#include <cstdio>

#include "app/terminal_text.h"

namespace {

// The line's parts: "120/2000 (6%)", "，每秒 12.0 篇", "，約剩 2 分 37 秒"; the
// last two empty before the first article is done.
struct line_parts {
  std::string count, rate, left;
};

line_parts parts(std::int64_t done, std::int64_t total, double seconds) {
  line_parts out;
  char text[160];
  // Truncated, so 1999 of 2000 shows 99% and 100% waits for the last article.
  int percent = total > 0 ? static_cast<int>(100 * done / total) : 0;
  int length = std::snprintf(text, sizeof text, "%lld/%lld (%d%%)", static_cast<long long>(done),
                             static_cast<long long>(total), percent);
  out.count.assign(text, static_cast<std::size_t>(length));
  if (done > 0 && seconds > 0) {
    double rate = static_cast<double>(done) / seconds;
    // Assumes the average rate so far holds: 120 of 2000 in 15 seconds is 8.0 a second, and the
    // other 1880 need 235 seconds, shown as 3 分 55 秒.
    auto left = static_cast<long long>(std::ceil(static_cast<double>(total - done) / rate));
    length = std::snprintf(text, sizeof text, "，每秒 %.1f 篇", rate);
    out.rate.assign(text, static_cast<std::size_t>(length));
    out.left = "，約剩 ";
    if (left >= 60) out.left.append(std::to_string(left / 60)).append(" 分 ");
    out.left.append(std::to_string(left % 60)).append(" 秒");
  }
  return out;
}

constexpr std::string_view label = "讀取文章 ";

}  // namespace

std::string progress_line::text(std::int64_t done, std::int64_t total, double seconds) {
  const line_parts p = parts(done, total, seconds);
  std::string out(label);
  return out.append(p.count).append(p.rate).append(p.left);
}

std::string progress_line::fitted(std::int64_t done, std::int64_t total, double seconds, int columns) {
  const line_parts p = parts(done, total, seconds);
  // Measured in columns, not bytes: 80 columns leave room for 79.
  const std::size_t room = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
  std::string labelled(label);
  labelled.append(p.count);
  for (const std::string& candidate : {labelled + p.rate + p.left, labelled + p.left, labelled, p.count})
    if (text_width(candidate) <= room) return candidate;
  return std::string(cut_to_width(p.count, room));
}

void progress_line::show(std::int64_t done, std::int64_t total) {
  if (!enabled_) return;
  double now = clock_.seconds();
  if (total == 0) {
    hide();
    // Makes the next scan start its own clock.
    running_ = false;
    return;
  }
  // At a scan's first call no time has passed, so the line holds the count alone.
  if (!running_) {
    running_ = true;
    started_ = now;
  }
  // A few redraws a second are plenty, and keep a fast scan from being slowed.
  if (drawn_ && done < total && now - last_drawn_ < 0.2) return;
  // Reached by a first draw, the first after hide(), a completed count, or once 0.2 seconds have
  // passed.
  last_drawn_ = now;
  drawn_ = true;
  user_.show_status(fitted(done, total, now - started_, user_.columns()));
}

void progress_line::hide() {
  if (drawn_) user_.show_status("");
  drawn_ = false;
}
