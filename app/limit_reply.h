// Reading the daily limit the user typed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What a reply to the limit question holds: a whole number, or why not.
struct limit_reading {
  enum class problem { none, not_whole_number, too_large, too_small };
  std::optional<std::int64_t> value;
  problem why_not = problem::none;
};

// The whole number in `reply`: white space around it, an ASCII sign directly
// before the digits, and any Unicode decimal digits (full-width too). A whole
// number outside the range the tool counts in is too large or too small: its
// successor must fit in 64 bits (the report prints the limit plus one).
limit_reading parse_limit(std::string_view reply);

// What the user is told about a reply that gives no limit.
std::string limit_refusal(std::string_view reply, limit_reading::problem why_not);
