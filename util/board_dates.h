// Dates as the board list writes them. The list shows no year, so positions are
// compared through a year-aware number built from today's date. "Today" is a
// value the caller reads once (from a local_clock) and passes in, so that every
// date of one run agrees even when the run crosses midnight.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// `today` minus `days_back`, as "MM/DD"; in list form without the month's
// leading zero ("1/05", "12/31").
std::string get_date(std::chrono::year_month_day today, int days_back, bool list_form = true);

// A list date in plain form: every "/" removed, trimmed, and a "0" put in front
// when fewer than four characters remain (" 1/05" gives "0105").
std::string normalize_list_date(std::string_view list_date);

// The month and day of a list date ("12/14", " 1/05"); none when it is not
// one.
std::optional<std::chrono::month_day> read_list_date(std::string_view list_date);

// The key of a plain-form date, read as a number: "0" + date when the date lies
// after today's month and day (last year), "1" + date otherwise. Keys order
// dates across New Year. Throws std::runtime_error when the date is not digits.
std::int64_t date_key(std::chrono::year_month_day today, std::string_view date);

// The number for a pair of plain-form dates, the earlier first: the two keys
// written one after the other and read as one number. Throws std::runtime_error
// when a date is not made of digits.
std::int32_t get_target(std::chrono::year_month_day today, std::string_view earlier,
                        std::string_view later);
