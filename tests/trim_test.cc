#include "util/trim.h"

#include <gtest/gtest.h>

TEST(Trim, RemovesTheWhiteSpaceSetAtBothEndsOnly) {
  const struct {
    const char* text;
    const char* trimmed;
  } cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"\u3000食記\u3000", "食記"},
      {"\u0085\u00a0\u1680a b\u2000\u200a\u202f\u205f", "a b"},
      {"\x1c\x1fx\x0b\x0c", "x"},
      {"a\u200bb", "a\u200bb"},   // zero-width space is not white space
      {"\u200b", "\u200b"},
      {" 1/05 ", "1/05"},
      {"\xff ", "\xff"},          // a bad byte stops the trim, never crashes
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.text), c.trimmed) << c.text;
}
