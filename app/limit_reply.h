// Reading the daily limit the user typed.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The whole number in `reply`: white space around it, an ASCII sign directly
// before the digits, and any Unicode decimal digits (full-width too). None for
// anything else, and for values whose successor does not fit in 64 bits (the
// report prints the limit plus one).
std::optional<std::int64_t> parse_limit(std::string_view reply);
