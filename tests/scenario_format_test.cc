/*
 * Checks that read_scenario fills in defaults and refuses malformed files with a telling reason,
 * and that stdout_difference compares output line by line. The JSON goes through a temporary file
 * because read_scenario takes a path, while the output texts are passed directly.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "tests/scenario/run_scenario.h"
#include "tests/temp_dir.h"

namespace {

std::string write_temp(const std::string& text) {
  std::string path = own_temp_dir() + "/scenario_format_test.json";
  std::ofstream file(path, std::ios::binary);
  file << text;
  // A failed open also leaves the stream in a failed state, so this one check covers both opening
  // and writing.
  if (!file.flush()) throw std::runtime_error("cannot write " + path);
  return path;
}

const std::string minimal = R"({"name": "n", "today": "2026-12-15", "replies": [], "expect": {}})";

}  // namespace

TEST(ScenarioFormat, ReadsAMinimalFileWithDefaults) {
  scenario s = read_scenario(write_temp(minimal));
  EXPECT_EQ(s.name, "n");
  EXPECT_EQ(s.newest_index, 0);
  // Neither this nor the next two values are in the file; they come from the settings a scenario
  // starts with.
  EXPECT_EQ(s.settings.dayAgo, 1);
  EXPECT_TRUE(s.settings.publish);
  EXPECT_FALSE(s.settings.ask);
}

TEST(ScenarioFormat, RefusesFilesOutsideTheFormatWithAReason) {
  // `reason` is only a part of the expected message, so the path in front of it and the wording
  // around it are free to change.
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"{", "not valid JSON"},
      {R"({"name": "n", "today": "2026-12-15", "replies": []})", "needs \"expect\""},
      {R"({"name": "n", "today": "2026-02-30", "replies": [], "expect": {}})", "no calendar date"},
      {R"({"name": "n", "today": "15/12/2026", "replies": [], "expect": {}})", "YYYY-MM-DD"},
      {R"({"name": "n", "today": "2026-12-15", "replies": [3], "expect": {}})", "replies[0]"},
      {R"({"name": "n", "today": "2026-12-15", "replies": [], "expect": {"stdot": ""}})", "unknown field \"stdot\""},
      {R"({"name": "n", "today": "2026-12-15", "replies": [], "raise": {"crawl@x": "m"}, "expect": {}})", "crawl@x"},
      {R"({"name": "n", "today": "2026-12-15", "replies": [], "interrupt": "get_post@3", "expect": {}})", "crawl@K"},
      {R"({"name": "n", "today": "2026-12-15", "replies": [], "results": [{"author": "a", "status": "GONE"}], "expect": {}})", "results[0].status"},
      {R"({"name": "n", "today": "2026-12-15", "replies": [], "expect": {"crawl": [1]}})", "[start, end]"},
  };
  for (const auto& c : cases) {
    try {
      read_scenario(write_temp(c.text));
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const scenario_format_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    }
  }
  // No file can be opened at this path, so the error comes before any parsing.
  EXPECT_THROW(read_scenario("/nonexistent/scenario.json"), scenario_format_error);
}

TEST(ScenarioFormat, FailurePlaceholderMatchesExactlyOneLine) {
  // The placeholder takes the place of one whole line, whatever it says; the two checks after this
  // one offer it none and two.
  EXPECT_EQ(stdout_difference("a\n{{FAILURE}}\nb", "a\nanything at all\nb"), std::nullopt);
  EXPECT_NE(stdout_difference("a\n{{FAILURE}}\nb", "a\nb"), std::nullopt);
  EXPECT_NE(stdout_difference("a\n{{FAILURE}}\nb", "a\nx\ny\nb"), std::nullopt);
  // Texts that look alike on screen still differ if only one has a carriage return.
  EXPECT_NE(stdout_difference("a\r\n", "a\n"), std::nullopt);
  auto shown = stdout_difference("x\r\n", "x\n");
  ASSERT_TRUE(shown);
  EXPECT_NE(shown->find("\\r"), std::string::npos);  // invisible characters are shown
}
