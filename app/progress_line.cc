#include "app/progress_line.h"

#include <cmath>
#include <cstdio>

std::string progress_line::text(std::int64_t done, std::int64_t total, double seconds) {
  char line[160];
  int percent = total > 0 ? static_cast<int>(100 * done / total) : 0;
  int length = std::snprintf(line, sizeof line, "讀取文章 %lld/%lld (%d%%)", static_cast<long long>(done),
                             static_cast<long long>(total), percent);
  std::string out(line, static_cast<std::size_t>(length));
  if (done > 0 && seconds > 0) {
    double rate = static_cast<double>(done) / seconds;
    auto left = static_cast<long long>(std::ceil(static_cast<double>(total - done) / rate));
    length = std::snprintf(line, sizeof line, "，每秒 %.1f 篇，約剩 ", rate);
    out.append(line, static_cast<std::size_t>(length));
    if (left >= 60) out.append(std::to_string(left / 60)).append(" 分 ");
    out.append(std::to_string(left % 60)).append(" 秒");
  }
  return out;
}

void progress_line::show(std::int64_t done, std::int64_t total) {
  if (!enabled_) return;
  double now = clock_.seconds();
  if (total == 0) {
    hide();
    running_ = false;
    return;
  }
  if (!running_) {
    running_ = true;
    started_ = now;
  }
  // A few redraws a second are plenty, and keep a fast scan from being slowed.
  if (drawn_ && done < total && now - last_drawn_ < 0.2) return;
  last_drawn_ = now;
  drawn_ = true;
  user_.show_status(text(done, total, now - started_));
}

void progress_line::hide() {
  if (drawn_) user_.show_status("");
  drawn_ = false;
}
