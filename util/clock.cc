/*
 * Computes the date in a named zone by handing an instant to an ICU calendar. The constructor
 * checks the zone and builds the calendar once; today() then moves that calendar to the current
 * instant and reads its fields. Both today() and seconds() ask now_, so a fixed source fixes both.
 */
#include "util/clock.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <stdexcept>
#include <string>

struct zoned_clock::calendar {
  std::unique_ptr<icu::Calendar> icu;
};

zoned_clock::zoned_clock(std::string_view zone_id, instant_source now) : now_(std::move(now)) {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(
      icu::StringPiece(zone_id.data(), static_cast<std::int32_t>(zone_id.size())))));
  // ICU answers an unknown ID with the "Etc/Unknown" zone rather than failing.
  if (!zone || *zone == icu::TimeZone::getUnknown()) {
    std::string message = "ICU 不認得時區 ";
    message.append(zone_id).append("，請確認 ICU 已完整安裝 (libicu72)");
    throw std::runtime_error(message);
  }
  UErrorCode status = U_ZERO_ERROR;
  // Gregorian whatever the user's locale: the board's dates are Gregorian.
  auto gregorian = std::make_unique<icu::GregorianCalendar>(zone.release(), status);
  if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU 無法建立曆法: ") + u_errorName(status));
  calendar_ = std::make_unique<calendar>(calendar{std::move(gregorian)});
}

// Defined here because unique_ptr needs the complete calendar type to delete it.
zoned_clock::~zoned_clock() = default;

std::chrono::year_month_day zoned_clock::today() const {
  using namespace std::chrono;
  // UDate counts milliseconds since 1970. floor also rounds instants before 1970 down, to the
  // earlier millisecond.
  const auto instant = floor<milliseconds>(now_());
  UErrorCode status = U_ZERO_ERROR;
  // Although today() is const, it changes this one calendar, so calls on the same clock must not
  // overlap.
  icu::Calendar& cal = *calendar_->icu;
  cal.setTime(static_cast<UDate>(instant.time_since_epoch().count()), status);
  const std::int32_t y = cal.get(UCAL_EXTENDED_YEAR, status);
  const std::int32_t m = cal.get(UCAL_MONTH, status) + 1;  // ICU counts months from 0
  const std::int32_t d = cal.get(UCAL_DATE, status);
  // ICU calls do nothing once status holds a failure, so one check covers all four.
  if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU 無法換算日期: ") + u_errorName(status));
  return year_month_day{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
}

double zoned_clock::seconds() const {
  return std::chrono::duration<double>(now_().time_since_epoch()).count();
}
