/*
 * Converts between calendar dates, the list's "MM/DD" text and numbers that sort across New Year.
 * List text goes through normalize_list_date first; date_key and get_target expect that plain
 * form, check that it is digits, and put a year prefix before it. Text that is no date gives an
 * empty result in read_list_date, but an exception in the key functions.
 */
#include "util/board_dates.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <stdexcept>

#include "util/trim.h"

std::string get_date(std::chrono::year_month_day today, int days_back, bool list_form) {
  using namespace std::chrono;
  // Counting in sys_days lets the calendar handle month ends and leap days: 2024-03-01 less one
  // day is 02-29.
  year_month_day date{sys_days{today} - days{days_back}};
  char text[8];
  std::snprintf(text, sizeof text, "%02u/%02u", static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()));
  std::string result = text;
  if (list_form && result.front() == '0') result.erase(0, 1);
  return result;
}

std::string normalize_list_date(std::string_view list_date) {
  std::string without_slash;
  std::copy_if(list_date.begin(), list_date.end(), std::back_inserter(without_slash),
               [](char c) { return c != '/'; });
  std::string result(trim(without_slash));
  if (result.size() < 4) result.insert(0, 1, '0');
  return result;
}

namespace {

bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::int64_t as_number(std::string_view digits) {
  // Leading zeros aside, this many digits can be no date; stop before overflow.
  digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
  // Eighteen digits always fit in 64 bits, so from_chars below cannot overflow. A text of zeros
  // only is empty by now and leaves the value at 0.
  if (digits.size() > 18) throw std::runtime_error("日期格式無法辨識: " + std::string(digits));
  std::int64_t value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

void require_digits(std::string_view date) {
  // all_digits is true for empty text, hence the separate test. Without this check from_chars
  // would stop at the first other character and read "12a4" as 12.
  if (date.empty() || !all_digits(date))
    throw std::runtime_error("日期格式無法辨識: \"" + std::string(date) + "\"");
}

// "0" for a date after today's month and day (it belongs to last year), else "1".
const char* key_prefix(std::chrono::year_month_day today, std::string_view date) {
  // The plain form always has its slash at index 2, so "12/15" becomes 1215.
  const std::int64_t today_number = as_number(get_date(today, 0, false).erase(2, 1));
  return as_number(date) > today_number ? "0" : "1";
}

}  // namespace

std::optional<std::chrono::month_day> read_list_date(std::string_view list_date) {
  const std::string plain = normalize_list_date(list_date);
  // Exactly four digits are required, so that the two halves below are the month and the day.
  if (plain.size() != 4 || !all_digits(plain)) return std::nullopt;
  const std::chrono::month_day date{std::chrono::month(static_cast<unsigned>(as_number(plain.substr(0, 2)))),
                                    std::chrono::day(static_cast<unsigned>(as_number(plain.substr(2))))};
  // Refuses dates such as 2/30, but accepts 2/29, as a month_day has no year.
  if (!date.ok()) return std::nullopt;
  return date;
}

std::int64_t date_key(std::chrono::year_month_day today, std::string_view date) {
  require_digits(date);
  return as_number(key_prefix(today, date) + std::string(date));
}

std::int32_t get_target(std::chrono::year_month_day today, std::string_view earlier,
                        std::string_view later) {
  require_digits(earlier);
  require_digits(later);
  const std::string joined =
      key_prefix(today, earlier) + std::string(earlier) + key_prefix(today, later) + std::string(later);
  std::int64_t value = as_number(joined);
  // Two four-digit dates reach at most 1123111231, which fits; longer digit strings may not.
  if (value > INT32_MAX) throw std::runtime_error("日期格式無法辨識: " + joined);
  return static_cast<std::int32_t>(value);
}
