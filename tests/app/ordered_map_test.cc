/*
 * Checks that the map keeps keys in the order first added and each key's values in the order
 * appended, also after clear and through much growth.
 */
#include "app/ordered_map.h"

#include <gtest/gtest.h>

#include <string>

namespace {

template <typename Value>
std::vector<Value> values_of(ordered_map<Value>& map, std::string_view key) {
  auto range = map.values(map.entry_for(key));
  return {range.begin(), range.end()};
}

}  // namespace

TEST(OrderedMap, KeepsFirstInsertionOrderAndValues) {
  ordered_map<int> map;
  map.append("zed", 1);
  // Asking for an entry adds the key without values, so amy takes second place and stays empty.
  map.entry_for("amy");
  map.append("zed", 2);
  map.append("", 3);
  std::vector<std::string> keys;
  for (const auto& entry : map) keys.emplace_back(entry.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"zed", "amy", ""}));
  EXPECT_EQ(values_of(map, "zed"), (std::vector<int>{1, 2}));
  EXPECT_TRUE(values_of(map, "amy").empty());
  EXPECT_TRUE(map.contains(""));
  EXPECT_FALSE(map.contains("bob"));
  map.clear();
  EXPECT_EQ(map.size(), 0u);
  EXPECT_FALSE(map.contains("zed"));
  map.append("bob", 4);
  EXPECT_EQ(values_of(map, "bob"), (std::vector<int>{4}));
}

TEST(OrderedMap, ManyKeysAndValuesStayIntactAcrossGrowth) {
  ordered_map<std::string_view> map;
  const std::string long_text(100000, 'x');
  for (int i = 0; i < 50000; ++i) {
    // The values are views, so store must keep the text: the joined string is gone after this
    // statement.
    map.append("k" + std::to_string(i % 9973), map.store("title " + std::to_string(i)));
  }
  map.append("k1", map.store(long_text));
  ASSERT_EQ(map.size(), 9973u);
  EXPECT_EQ(map.begin()->key, "k0");
  EXPECT_EQ((map.end() - 1)->key, "k9972");
  std::vector<std::string_view> k5 = values_of(map, "k5");
  // k5 is hit at i = 5, 9978, 19951, 29924, 39897 and 49870: six values, with 29924 at position 3.
  ASSERT_EQ(k5.size(), 6u);
  EXPECT_EQ(k5[3], "title 29924");
  EXPECT_EQ(values_of(map, "k1").back(), long_text);
  for (int i = 0; i < 9973; i += 997) EXPECT_TRUE(map.contains("k" + std::to_string(i)));
}
