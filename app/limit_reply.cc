#include "app/limit_reply.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <limits>

#include "util/trim.h"

std::optional<std::int64_t> parse_limit(std::string_view reply) {
  std::string_view text = trim(reply);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;

  // Accumulate as a negative number so that the most negative value fits too.
  constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
  std::int64_t value = 0;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const std::size_t length = text.size();
  for (std::size_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0 || u_charType(c) != U_DECIMAL_DIGIT_NUMBER) return std::nullopt;
    int digit = u_charDigitValue(c);
    if (value < (lowest + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    if (value == lowest) return std::nullopt;
    value = -value;
  }
  if (value == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
  return value;
}
