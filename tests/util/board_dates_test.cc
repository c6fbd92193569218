/*
 * These tests follow a list date from text to a sortable number. get_date writes a day,
 * normalize_list_date brings list text to plain digits, read_list_date reads those as a month and
 * day, and date_key and get_target turn plain dates into numbers. Each test that needs today
 * passes a fixed date, because whether a date counts as this year or last depends on it.
 */
#include "util/board_dates.h"

#include <gtest/gtest.h>

using namespace std::chrono;

TEST(GetDate, WritesMonthAndDayInBothForms) {
  const struct {
    year_month_day today;
    int days_back;
    const char* list;
    const char* plain;
  } cases[] = {
      {2024y / March / 1d, 1, "2/29", "02/29"},  // leap day
      {2023y / March / 1d, 1, "2/28", "02/28"},
      {2027y / January / 1d, 1, "12/31", "12/31"},
      {2026y / October / 2d, 1, "10/01", "10/01"},
      {2026y / November / 30d, 0, "11/30", "11/30"},
      {2026y / January / 6d, 1, "1/05", "01/05"},
      {2026y / December / 15d, 0, "12/15", "12/15"},
      {2026y / March / 10d, 40, "1/29", "01/29"},
  };
  // The last row steps back over all of a 28-day February: ten days from March 10 reach February
  // 28, 28 more January 31, and two more January 29.
  for (const auto& c : cases) {
    EXPECT_EQ(get_date(c.today, c.days_back), c.list);
    EXPECT_EQ(get_date(c.today, c.days_back, false), c.plain);
  }
}

TEST(NormalizeListDate, GivesFourDigitPlainForm) {
  EXPECT_EQ(normalize_list_date(" 1/05"), "0105");
  EXPECT_EQ(normalize_list_date("12/31"), "1231");
  EXPECT_EQ(normalize_list_date("\u30001/05 "), "0105");
  EXPECT_EQ(normalize_list_date("1/5"), "015");  // only one zero is ever added
  // Blank text trims to nothing and still gets the one added zero, so the result is "0", not an
  // empty string.
  EXPECT_EQ(normalize_list_date("  "), "0");
}

TEST(ReadListDate, ReadsMonthAndDayOrNothing) {
  const struct {
    const char* shown;
    std::optional<month_day> read;
  } cases[] = {
      {"12/14", December / 14d},
      {" 1/05", January / 5d},
      {"2/29", February / 29d},  // a leap day: the list shows no year
      {"2/30", std::nullopt},
      {"13/01", std::nullopt},
      {"1/5", std::nullopt},  // the list always writes the day with two digits
      {"ab/cd", std::nullopt},
      {"", std::nullopt},
  };
  // "1/5" gives nothing because its plain form "015" has three characters, while " 1/05" becomes
  // "0105" and is read.
  for (const auto& c : cases) EXPECT_EQ(read_list_date(c.shown), c.read) << c.shown;
}

TEST(GetTarget, RanksLastYearBelowThisYear) {
  // With today as 0102, "1231" lies later in the calendar and gets the prefix 0, while "0101" gets
  // 1. The first pair joins as 01231 and 10101, the second as 10101 and 10102.
  constexpr year_month_day january_2 = 2027y / January / 2d;
  const std::int32_t new_year_eve = get_target(january_2, "1231", "0101");
  const std::int32_t new_year = get_target(january_2, "0101", "0102");
  EXPECT_EQ(new_year_eve, 123110101);  // the earlier key's zero is lost
  EXPECT_EQ(new_year, 1010110102);
  EXPECT_LT(new_year_eve, new_year);
  EXPECT_LT(new_year, get_target(january_2, "0102", "0102"));
  // The fallback ranks above last year's dates and below this year's.
  EXPECT_GT(get_target(january_2, "0000", "0101"), get_target(january_2, "1231", "1231"));
  // "0000" is not after today, so it gets the prefix 1: 10000 and 10102 join to 1000010102, just
  // under 1010110102.
  EXPECT_LT(get_target(january_2, "0000", "0102"), new_year);
}

TEST(GetTarget, KeysTodayAsThisYearAndTheLaterZeroStays) {
  constexpr year_month_day december_15 = 2026y / December / 15d;
  EXPECT_EQ(get_target(december_15, "1214", "1215"), 1121411215);
  constexpr year_month_day january_1 = 2027y / January / 1d;
  // The keys 01230 and 01231 join to 0123001231. Only the zero at the very front disappears when
  // this is read as a number.
  EXPECT_EQ(get_target(january_1, "1230", "1231"), 123001231);
  EXPECT_EQ(get_target(january_1, "1231", "0101"), 123110101);
}

TEST(GetTarget, RefusesDatesThatAreNotDigits) {
  constexpr year_month_day december_15 = 2026y / December / 15d;
  for (const char* bad : {"12a4", "", "1-05", "１２１４", "12345678901234567890"})
    EXPECT_THROW(get_target(december_15, bad, "1215"), std::runtime_error) << bad;
  // 99999 is above 1215, so both keys are 099999, and the joined value 99999099999 exceeds
  // INT32_MAX.
  EXPECT_THROW(get_target(december_15, "99999", "99999"), std::runtime_error);  // no 32-bit target
  EXPECT_THROW(date_key(december_15, "1a14"), std::runtime_error);
}

TEST(DateKey, OrdersDatesAcrossNewYear) {
  constexpr year_month_day january_1 = 2027y / January / 1d;
  EXPECT_EQ(date_key(january_1, "1231"), 1231);  // last year
  EXPECT_EQ(date_key(january_1, "0101"), 10101);
  EXPECT_LT(date_key(january_1, "1230"), date_key(january_1, "1231"));
  EXPECT_LT(date_key(january_1, "1231"), date_key(january_1, "0101"));
  constexpr year_month_day december_15 = 2026y / December / 15d;
  EXPECT_EQ(date_key(december_15, "1215"), 11215);  // today is this year
  // Even tomorrow's date counts as last year's, so its key falls below today's.
  EXPECT_EQ(date_key(december_15, "1216"), 1216);
}
