// Taipei's date through ICU's zone rules on Windows, where the process's own
// zone cannot be set as POSIX sets it (clock_test.cc does that there):
// instants a minute either side of Taipei's midnight, a year's end among them.
#include <gtest/gtest.h>

#include <stdexcept>

#include "util/clock.h"

namespace {

using namespace std::chrono;

TEST(ZonedClock, GivesTaipeisDateAroundItsMidnight) {
  for (year_month_day date : {2026y / July / 15d, 2027y / January / 1d, 2028y / February / 29d}) {
    const sys_seconds midnight = sys_days{date} - hours{8};  // UTC+8, without daylight saving since 1980
    for (const auto& [shift, expected] : {std::pair{minutes{-1}, year_month_day{sys_days{date} - days{1}}},
                                          std::pair{minutes{1}, date}}) {
      const sys_seconds instant = midnight + shift;
      zoned_clock clock("Asia/Taipei", [instant] { return system_clock::time_point{instant}; });
      EXPECT_EQ(clock.today(), expected) << instant.time_since_epoch().count();
    }
  }
}

TEST(ZonedClock, RefusesAZoneItDoesNotKnow) {
  EXPECT_THROW(zoned_clock("Asia/Nowhere"), std::runtime_error);
  EXPECT_NO_THROW(zoned_clock("Asia/Taipei"));
}

}  // namespace
