/*
 * Checks that the map iterates in order of first insertion, gathers several values under one key
 * and keeps its texts intact through many appends.
 */
#include "app/ordered_map.h"

#include <gtest/gtest.h>

#include <string>

TEST(OrderedMap, KeepsFirstInsertionOrderAndValues) {
  ordered_map map;
  map.append("zed", "1");
  // Indexing alone creates the key, with no values, so "amy" takes second place.
  map["amy"];
  map.append("zed", "2");
  map.append("", "empty key");
  std::vector<std::string> keys;
  for (const auto& entry : map) keys.emplace_back(entry.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"zed", "amy", ""}));
  EXPECT_EQ(map["zed"], (std::vector<std::string_view>{"1", "2"}));
  EXPECT_TRUE(map["amy"].empty());
  EXPECT_TRUE(map.contains(""));
  map.clear();
  EXPECT_EQ(map.size(), 0u);
  EXPECT_FALSE(map.contains("zed"));
}

TEST(OrderedMap, KeepsTextsIntactAcrossChunksAndLongValues) {
  ordered_map map;
  const std::string long_text(100000, 'x');
  // The strings are temporaries, so the map must keep its own copies. "k5" gets titles 5, 102, 199
  // and 296.
  for (int i = 0; i < 20000; ++i) map.append("k" + std::to_string(i % 97), "title " + std::to_string(i));
  map.append("k1", long_text);
  EXPECT_EQ(map.size(), 97u);
  EXPECT_EQ(map["k5"][3], "title 296");
  EXPECT_EQ(map["k1"].back(), long_text);
  EXPECT_EQ(map["k96"].front(), "title 96");
}
