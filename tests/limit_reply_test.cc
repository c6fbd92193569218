/*
 * Checks which replies parse_limit reads as a number and which it refuses, including one longer
 * than 32 bits can count.
 */
#include "app/limit_reply.h"

#include <gtest/gtest.h>

#include <limits>

#include "tests/huge_text.h"

TEST(ParseLimit, ReadsWholeNumbersInAnyDecimalDigits) {
  const struct {
    const char* reply;
    std::int64_t value;
  } cases[] = {
      {"3", 3},
      {" 3 ", 3},
      {"+3", 3},
      {"-3", -3},
      {"０", 0},
      {"３", 3},
      {"\u3000１２\u3000", 12},
      {"\u0663", 3},                   // Arabic-Indic three
      {"\u0967\u0966", 10},            // Devanagari one zero
      {"\u00a0\u20287\u2029", 7},      // no-break space, line and paragraph separators
      {"-0", 0},
      {"9223372036854775806", std::numeric_limits<std::int64_t>::max() - 1},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_limit(c.reply), c.value) << c.reply;
}

// The top of the range is refused too: the largest 64-bit value gives nothing while one less is
// read, yet the smallest value is read. Signs must be ASCII, although digits need not be.
TEST(ParseLimit, RefusesAnythingElse) {
  for (const char* reply : {"", " ", "+", "-", "3.5", "three", "1_000", "1 000", "- 3", "+-3", "＋3",
                            "3a", "0x10", "²", "Ⅻ", "\xff", "9223372036854775807",
                            "99999999999999999999", "-9223372036854775809"})
    EXPECT_EQ(parse_limit(reply), std::nullopt) << reply;
}

TEST(ParseLimit, ReadsAReplyOver4GiBToItsEnd) {
  // Cut to 32 bits this length would be 1, and the reply would wrongly read as 7.
  huge_text reply((std::size_t{1} << 32) + 1);  // "7" and then zero bytes, which are no digits
  if (!reply.mapped()) GTEST_SKIP() << "cannot map 4 GiB here";
  reply.put(0, "7");
  EXPECT_EQ(parse_limit(reply.view()), std::nullopt);
}
