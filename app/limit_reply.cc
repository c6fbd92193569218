#include "app/limit_reply.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <limits>

#include "util/trim.h"

namespace {

constexpr std::int64_t largest_limit = std::numeric_limits<std::int64_t>::max() - 1;
constexpr std::int64_t smallest_limit = std::numeric_limits<std::int64_t>::min();

}  // namespace

limit_reading parse_limit(std::string_view reply) {
  using problem = limit_reading::problem;
  std::string_view text = trim(reply);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return {std::nullopt, problem::not_whole_number};

  // Accumulate as a negative number so that the most negative value fits too.
  // Past the range, the digits are still checked to the end: "99…9x" is no number.
  std::int64_t value = 0;
  bool out_of_range = false;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const std::size_t length = text.size();
  for (std::size_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0 || u_charType(c) != U_DECIMAL_DIGIT_NUMBER) return {std::nullopt, problem::not_whole_number};
    if (out_of_range) continue;
    int digit = u_charDigitValue(c);
    if (value < (smallest_limit + digit) / 10) {
      out_of_range = true;
      continue;
    }
    value = value * 10 - digit;
  }
  if (out_of_range) return {std::nullopt, negative ? problem::too_small : problem::too_large};
  if (!negative) {
    if (value < -largest_limit) return {std::nullopt, problem::too_large};
    value = -value;
  }
  return {value, problem::none};
}

std::string limit_refusal(std::string_view reply, limit_reading::problem why_not) {
  std::string message;
  switch (why_not) {
    case limit_reading::problem::too_large:
      message.append("每天篇數太大，最多 ").append(std::to_string(largest_limit));
      break;
    case limit_reading::problem::too_small:
      message.append("每天篇數太小，最少 ").append(std::to_string(smallest_limit));
      break;
    case limit_reading::problem::none:
    case limit_reading::problem::not_whole_number:
      message.append("每天篇數必須是整數（例如 3）");
      break;
  }
  return message.append("，收到的是「").append(reply).append("」；請重新執行。\n");
}
