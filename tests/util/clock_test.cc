// The service's days wherever the tool runs: the process's time zone (TZ) is
// set to zones on both sides of Taipei, and every instant around local midnight
// and around Taipei's midnight must give Taipei's date.
#include "util/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <regex>
#include <string>

#include "app/quorrel.h"
#include "client/builtin/board_service.h"
#include "tests/scenario/scripted_console.h"
#include "util/board_dates.h"

namespace {

using namespace std::chrono;

// Sets the process's time zone for one scope.
class time_zone_setting {
 public:
  explicit time_zone_setting(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~time_zone_setting() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  time_zone_setting(const time_zone_setting&) = delete;
  time_zone_setting& operator=(const time_zone_setting&) = delete;

 private:
  std::optional<std::string> old_;
};

// The C library's reading of the process's zone, independent of ICU.
sys_seconds local_midnight(year_month_day date) {
  std::tm t{};
  t.tm_year = static_cast<int>(date.year()) - 1900;
  t.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  t.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  t.tm_isdst = -1;
  return sys_seconds{seconds{std::mktime(&t)}};
}

std::tm local_time(sys_seconds instant) {
  const std::time_t t = instant.time_since_epoch().count();
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

year_month_day local_date(sys_seconds instant) {
  const std::tm t = local_time(instant);
  return year_month_day{year{t.tm_year + 1900}, month{static_cast<unsigned>(t.tm_mon + 1)},
                        day{static_cast<unsigned>(t.tm_mday)}};
}

// Taipei has kept UTC+8 without daylight saving since 1980.
year_month_day taipei_date(sys_seconds instant) { return year_month_day{floor<days>(instant + hours{8})}; }
sys_seconds taipei_midnight(year_month_day date) { return sys_days{date} - hours{8}; }

struct zone_case {
  const char* zone;
  year_month_day date;
  seconds utc_offset;  // on that date, to show that the C library took the zone
};

const zone_case zones[] = {
    {"UTC", 2026y / July / 15d, hours{0}},
    {"UTC", 2027y / January / 1d, hours{0}},
    {"America/Los_Angeles", 2026y / July / 15d, hours{-7}},
    {"America/Los_Angeles", 2027y / January / 1d, hours{-8}},
    {"Asia/Tokyo", 2026y / July / 15d, hours{9}},
    {"Asia/Tokyo", 2027y / January / 1d, hours{9}},
    {"Pacific/Auckland", 2026y / July / 15d, hours{12}},
    {"Pacific/Auckland", 2027y / January / 1d, hours{13}},  // daylight saving
};

// A minute either side of local midnight and of Taipei's midnight.
std::vector<sys_seconds> instants_around_midnights(year_month_day date) {
  std::vector<sys_seconds> instants;
  for (sys_seconds midnight : {local_midnight(date), taipei_midnight(date)})
    for (minutes shift : {minutes{-1}, minutes{1}}) instants.push_back(midnight + shift);
  return instants;
}

TEST(ZonedClock, GivesTaipeisDateWhateverTheProcessZone) {
  for (const zone_case& c : zones) {
    SCOPED_TRACE(std::string(c.zone) + " " + get_date(c.date, 0));
    time_zone_setting tz(c.zone);
    ASSERT_EQ(local_time(local_midnight(c.date) + hours{12}).tm_gmtoff, c.utc_offset.count())
        << "the C library did not take the zone; is tzdata installed?";
    int local_differs = 0;
    for (sys_seconds instant : instants_around_midnights(c.date)) {
      zoned_clock clock("Asia/Taipei", [instant] { return system_clock::time_point{instant}; });
      EXPECT_EQ(clock.today(), taipei_date(instant)) << instant.time_since_epoch().count();
      EXPECT_EQ(clock.seconds(), static_cast<double>(instant.time_since_epoch().count()));
      if (local_date(instant) != taipei_date(instant)) ++local_differs;
    }
    // Else the zone would not tell the two calendars apart.
    EXPECT_GT(local_differs, 0);
  }
}

TEST(ZonedClock, RefusesAZoneItDoesNotKnow) {
  EXPECT_THROW(zoned_clock("Asia/Nowhere"), std::runtime_error);
  EXPECT_NO_THROW(zoned_clock("Asia/Taipei"));
}

// A whole run against the built-in service, whose made-up articles are dated by
// the same clock: the report covers exactly the articles of Taipei's yesterday.
TEST(ZonedClock, AWholeRunFindsTaipeisYesterday) {
  const std::regex range_line("編號範圍 (\\d+) ~ (\\d+)");
  for (const zone_case& c : zones) {
    time_zone_setting tz(c.zone);
    for (sys_seconds instant : instants_around_midnights(c.date)) {
      const year_month_day today = taipei_date(instant);
      const std::string yesterday = get_date(today, 1);
      SCOPED_TRACE(std::string(c.zone) + " at " + std::to_string(instant.time_since_epoch().count()) +
                   ", Taipei's yesterday " + yesterday);
      zoned_clock clock(service_time_zone,
                        [instant] { return system_clock::time_point{instant}; });
      scripted_console user({"Food", "3", "moderator", "secret", ""});
      std::vector<std::string> lines;
      const int status = run_quorrel(user, clock, [&] {
        return std::make_unique<builtin_board_service>(
            clock, [&lines](std::string_view line) { lines.emplace_back(line); });
      });
      ASSERT_EQ(status, 0) << user.err;

      EXPECT_NE(user.out.find("\nFood " + yesterday + " 超貼結果\n"), std::string::npos);
      std::smatch range;
      std::string all_lines;
      for (const std::string& line : lines) all_lines.append(line).push_back('\n');
      ASSERT_TRUE(std::regex_search(all_lines, range, range_line)) << all_lines;
      const std::int64_t start = std::stoll(range[1]), end = std::stoll(range[2]);
      // The service's history for Taipei's today: the range is its yesterday.
      const builtin_history history("Food", today, {});
      auto date_at = [&](std::int64_t index) {
        return normalize_list_date(history.record(index)->list_date.value_or("?"));
      };
      auto plain = [&](int days_back) { return get_date(today, days_back, false).erase(2, 1); };
      ASSERT_LE(start, end);
      EXPECT_EQ(date_at(start - 1), plain(2));
      EXPECT_EQ(date_at(start), plain(1));
      EXPECT_EQ(date_at(end), plain(1));
      EXPECT_EQ(date_at(end + 1), plain(0));
    }
  }
}

}  // namespace
