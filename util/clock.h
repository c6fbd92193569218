// Today's local date and a wall clock, behind an interface so that tests and
// scenarios can fix the day and the elapsed time.
#pragma once

#include <chrono>

class local_clock {
 public:
  virtual ~local_clock() = default;
  virtual std::chrono::year_month_day today() const = 0;
  // Wall-clock time in seconds, with fraction.
  virtual double seconds() const = 0;
};

// The machine's own clock and local time zone.
class system_local_clock final : public local_clock {
 public:
  std::chrono::year_month_day today() const override;
  double seconds() const override;
};
