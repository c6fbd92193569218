/*
 * These tests check trim on a table of short texts and on one text longer than 32 bits can count.
 * The table compares contents; the large case compares address and length, so the bytes between
 * the ends are never read by the test.
 */
#include "util/trim.h"

#include <gtest/gtest.h>

#include "tests/huge_text.h"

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

TEST(Trim, ATextOver4GiBIsTrimmedAtItsRealEnds) {
  huge_text text;
  if (!text.mapped()) GTEST_SKIP() << "cannot map 4 GiB here";
  text.put(0, " a");
  text.put(huge_text::over_4_gib - 2, "b\t");
  const std::string_view trimmed = trim(text.view());
  // One byte goes at each end: the result starts at offset 1, ends with the "b" at over_4_gib - 2,
  // and points into the original text instead of a copy. A length cut to 32 bits would fail here.
  EXPECT_EQ(trimmed.data(), text.view().data() + 1);
  EXPECT_EQ(trimmed.size(), huge_text::over_4_gib - 2);
}
