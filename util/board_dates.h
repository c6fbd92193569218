// Dates as the board list writes them. The list shows no year, so positions are
// compared through a year-aware number built from today's date.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/clock.h"

// Today's local date minus `days_back`, as "MM/DD"; in list form without the
// month's leading zero ("1/05", "12/31").
std::string get_date(const local_clock& clock, int days_back, bool list_form = true);

// A list date in plain form: every "/" removed, trimmed, and a "0" put in front
// when fewer than four characters remain (" 1/05" gives "0105").
std::string normalize_list_date(std::string_view list_date);

// The number for a pair of plain-form dates, the earlier first: each date gets
// the key "0" when it lies after today's month and day (last year), "1"
// otherwise, and key + date + key + date is read as one number. Throws
// std::runtime_error when a date is not made of digits.
std::int32_t get_target(const local_clock& clock, std::string_view earlier, std::string_view later);
