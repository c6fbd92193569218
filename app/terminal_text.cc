/*
 * Decodes UTF-8 one character at a time, to clean text and to measure it in terminal columns. All
 * three public functions rest on first_char, which reports a malformed start as length 0; the
 * caller then moves on by a single byte. Bad input therefore cannot stall a loop, and valid
 * characters after it are still found.
 */
#include "app/terminal_text.h"

#include <unicode/uchar.h>

#include <cstdint>

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD

// The character at the start of `s` and its length in bytes; length 0 when
// `s` does not start with a well-formed UTF-8 character.
struct utf8_char {
  char32_t value = 0;
  std::size_t length = 0;
};

// `s` must not be empty, as the lead byte is read unchecked; callers loop only while bytes remain.
utf8_char first_char(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t value = 0;
  std::uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  // C0 and C1 are left out: they could only encode values below 0x80, which take one byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return {};
  }
  if (s.size() < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t next = byte(i);
    if (i == 1 ? next < low || next > high : (next & 0xC0) != 0x80) return {};
    // Each further byte adds six bits: E4 B8 AD starts as 4, becomes 0x138, then U+4E2D.
    value = (value << 6) | (next & 0x3F);
  }
  return {value, length};
}

bool is_control(char32_t c) {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string terminal_text(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    const utf8_char c = first_char(utf8);
    // A CR alone is no line end, since it would let later text overwrite the line.
    const bool line_end = c.value == '\n' || (c.value == '\r' && utf8.size() > 1 && utf8[1] == '\n');
    if (c.length == 0) {
      out.append(replacement);
      utf8.remove_prefix(1);
      continue;
    }
    if (is_control(c.value) && !line_end)
      out.append(replacement);
    else
      out.append(utf8.substr(0, c.length));
    utf8.remove_prefix(c.length);
  }
  return out;
}

namespace {

std::size_t char_width(char32_t c) {
  const auto value = static_cast<UChar32>(c);
  // U+200B is tested by itself because its category is Cf, which the two mark masks do not cover.
  if (c == 0x200B || u_getIntPropertyValue(value, UCHAR_GENERAL_CATEGORY_MASK) & (U_GC_MN_MASK | U_GC_ME_MASK))
    return 0;
  switch (u_getIntPropertyValue(value, UCHAR_EAST_ASIAN_WIDTH)) {
    case U_EA_WIDE:
    case U_EA_FULLWIDTH:
    case U_EA_AMBIGUOUS:
      return 2;
    default:
      return 1;
  }
}

}  // namespace

std::size_t text_width(std::string_view utf8) {
  std::size_t width = 0;
  while (!utf8.empty()) {
    const utf8_char c = first_char(utf8);
    width += c.length == 0 ? 1 : char_width(c.value);  // a stray byte is drawn as one U+FFFD
    utf8.remove_prefix(c.length == 0 ? 1 : c.length);
  }
  return width;
}

std::string_view cut_to_width(std::string_view utf8, std::size_t columns) {
  std::size_t width = 0;
  std::size_t end = 0;
  while (end < utf8.size()) {
    const utf8_char c = first_char(utf8.substr(end));
    const std::size_t w = c.length == 0 ? 1 : char_width(c.value);
    // Tested before `end` moves, so a character goes in whole or not at all: "a中b" cut to 2
    // columns gives "a", as 1 + 2 exceeds 2. A combining mark adds 0 and is kept even when the
    // columns are full.
    if (width + w > columns) break;
    width += w;
    end += c.length == 0 ? 1 : c.length;
  }
  return utf8.substr(0, end);
}
