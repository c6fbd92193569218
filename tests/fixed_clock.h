// A clock whose day is fixed and whose readings advance by a set step, so that
// the board run's two readings lie `step` seconds apart.
#pragma once

#include "util/clock.h"

class fixed_clock final : public local_clock {
 public:
  explicit fixed_clock(std::chrono::year_month_day today, double step = 0) : today_(today), step_(step) {}
  std::chrono::year_month_day today() const override { return today_; }
  double seconds() const override { return step_ * static_cast<double>(readings_++); }

 private:
  std::chrono::year_month_day today_;
  double step_;
  mutable long readings_ = 0;
};
