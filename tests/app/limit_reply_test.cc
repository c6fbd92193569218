/*
 * Checks how parse_limit turns a typed reply into a 64-bit number or a reason for refusing it. One
 * table holds accepted replies, another refused ones, with values on both sides of the two ends of
 * the range. The last test passes a reply of more than 4 GiB, where the length itself could go
 * wrong.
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
  for (const auto& c : cases) {
    EXPECT_EQ(parse_limit(c.reply).value, c.value) << c.reply;
    EXPECT_EQ(parse_limit(c.reply).why_not, limit_reading::problem::none) << c.reply;
  }
}

TEST(ParseLimit, SaysWhyAReplyIsNoLimit) {
  using problem = limit_reading::problem;
  // The range is not symmetric: the smallest 64-bit value is accepted above, but the largest,
  // 9223372036854775807, is already too large.
  const struct {
    const char* reply;
    problem why_not;
  } cases[] = {
      {"", problem::not_whole_number},     {" ", problem::not_whole_number},
      {"+", problem::not_whole_number},    {"-", problem::not_whole_number},
      {"3.5", problem::not_whole_number},  {"three", problem::not_whole_number},
      {"1_000", problem::not_whole_number}, {"1 000", problem::not_whole_number},
      {"- 3", problem::not_whole_number},  {"+-3", problem::not_whole_number},
      {"＋3", problem::not_whole_number},   {"3a", problem::not_whole_number},
      {"0x10", problem::not_whole_number}, {"²", problem::not_whole_number},
      {"Ⅻ", problem::not_whole_number},    {"\xff", problem::not_whole_number},
      // Too many digits for a number is still no number when a digit is not one.
      {"99999999999999999999x", problem::not_whole_number},
      {"9223372036854775807", problem::too_large},
      {"+９２２３３７２０３６８５４７７５８０８", problem::too_large},
      {"99999999999999999999", problem::too_large},
      {"-9223372036854775809", problem::too_small},
      {"-99999999999999999999", problem::too_small},
  };
  for (const auto& c : cases) {
    const limit_reading reading = parse_limit(c.reply);
    // A refusal must carry no value as well as a reason, even when the reply began with good
    // digits, as "3a" does.
    EXPECT_EQ(reading.value, std::nullopt) << c.reply;
    EXPECT_EQ(reading.why_not, c.why_not) << c.reply;
  }
}

TEST(ParseLimit, ReadsAReplyOver4GiBToItsEnd) {
  // The size is 2^32 + 1, so a length cut to 32 bits would be 1 and leave just "7", a valid
  // number.
  huge_text reply((std::size_t{1} << 32) + 1);  // "7" and then zero bytes, which are no digits
  if (!reply.mapped()) GTEST_SKIP() << "cannot map 4 GiB here";
  reply.put(0, "7");
  EXPECT_EQ(parse_limit(reply.view()).why_not, limit_reading::problem::not_whole_number);
}
