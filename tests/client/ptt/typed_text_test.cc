/*
 * Checks text bound for the service: its encoding, its stored length, and the characters that may
 * not be typed.
 */
#include "client/ptt/typed_text.h"

#include <gtest/gtest.h>

namespace {

TEST(TypedText, EncodesForTheServicesEncoding) {
  EXPECT_EQ(encode_for_service("測試 ok", text_encoding::utf8), "測試 ok");
  EXPECT_EQ(encode_for_service("測試", text_encoding::big5), "\xb4\xfa\xb8\xd5");
  EXPECT_EQ(encode_for_service("😀", text_encoding::big5), std::nullopt);
}

TEST(TypedText, CountsAsTheServiceStores) {
  EXPECT_EQ(service_length("abc"), 3u);
  // Two characters of width two, a space and five ASCII characters: 4 + 1 + 5 = 10.
  EXPECT_EQ(service_length("超貼 12/14"), 10u);
  EXPECT_EQ(service_length(""), 0u);
}

TEST(TypedText, RefusesWhatWouldBeTakenAsCommands) {
  EXPECT_FALSE(untypable_reason("◆ Food 板超貼結果 □ R:"));
  // The length 3 keeps the NUL byte; without it the string would end after "a".
  for (std::string bad : std::initializer_list<std::string>{"a\rb", "a\x1b[Db", std::string("a\0b", 3), "a\x7f", "\xff\xfe", "😀"})
    EXPECT_TRUE(untypable_reason(bad)) << bad;
}

}  // namespace
