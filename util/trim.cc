#include "util/trim.h"

#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

// Indexes are full width throughout: ICU's own backward step takes 32-bit ones.
std::string_view trim(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t begin = 0;
  const std::size_t length = text.size();
  while (begin < length) {
    std::size_t next = begin;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
    begin = next;
  }
  std::size_t end = length;
  while (end > begin) {
    // The last code point starts at most three bytes back, at the first byte
    // that is not a continuation byte; it must decode to exactly `end`.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (s[start] & 0xC0) == 0x80) --start;
    std::size_t next = start;
    UChar32 c;
    U8_NEXT(s, next, end, c);
    if (c < 0 || next != end || !is_white_space(static_cast<char32_t>(c))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}
