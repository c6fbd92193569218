// Today's date in the service's calendar and a wall clock, behind an interface
// so that tests and scenarios can fix the day and the elapsed time.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

class local_clock {
 public:
  virtual ~local_clock() = default;
  // Today's date as the service counts days.
  virtual std::chrono::year_month_day today() const = 0;
  // Wall-clock time in seconds, with fraction.
  virtual double seconds() const = 0;
};

// The date in a named time zone, by ICU's calendar and zone rules, at the
// instant that `now` gives. The computer's own time zone plays no part.
class zoned_clock final : public local_clock {
 public:
  using instant_source = std::function<std::chrono::system_clock::time_point()>;

  // Throws std::runtime_error when ICU does not know the zone.
  explicit zoned_clock(std::string_view zone_id,
                       instant_source now = [] { return std::chrono::system_clock::now(); });
  ~zoned_clock() override;
  zoned_clock(const zoned_clock&) = delete;
  zoned_clock& operator=(const zoned_clock&) = delete;

  std::chrono::year_month_day today() const override;
  double seconds() const override;

 private:
  struct calendar;  // ICU's, kept out of this header

  instant_source now_;
  std::unique_ptr<calendar> calendar_;
};
