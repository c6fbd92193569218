/*
 * Tests the reading of scenario files and the comparison of a run with its expectations. The
 * reading tests write JSON text to a temporary file and pass its path to read_scenario, checking
 * either the resulting defaults or the reason given for a refusal. The comparison tests need no
 * file and do not run the tool: they call stdout_difference on short texts, and differences on an
 * outcome whose search calls are filled in by hand.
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
  // Checked so that a failed open or write shows up as its own error, and not as a puzzling
  // complaint from read_scenario about an empty or missing file.
  if (!file.flush()) throw std::runtime_error("cannot write " + path);
  return path;
}

// Holds just the four fields that read_scenario insists on.
const std::string minimal = R"({"name": "n", "today": "2026-12-15", "replies": [], "expect": {}})";

}  // namespace

TEST(ScenarioFormat, ReadsAMinimalFileWithDefaults) {
  scenario s = read_scenario(write_temp(minimal));
  EXPECT_EQ(s.name, "n");
  // Follows from the empty result list, whose length is the default newest index.
  EXPECT_EQ(s.newest_index, 0);
  EXPECT_EQ(s.settings.dayAgo, 1);
  EXPECT_TRUE(s.settings.publish);
  EXPECT_FALSE(s.settings.ask);
}

TEST(ScenarioFormat, RefusesFilesOutsideTheFormatWithAReason) {
  // Each text has one fault, and `reason` is the part of the message that must name it. Both
  // 2026-02-30 and 15/12/2026 are ten characters long, but the first fails as a calendar date and
  // the second as a pattern. The later texts use the R"j( delimiter because "(Food)" contains )"
  // and would end a plain raw string early.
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
      {R"j({"name": "n", "today": "2026-12-15", "replies": [], "expect": {"search": {"board": "ALLPOST"}}})j", "needs \"condition\""},
      {R"j({"name": "n", "today": "2026-12-15", "replies": [], "expect": {"search": "(Food)"}})j", "expect.search"},
      {R"j({"name": "n", "today": "2026-12-15", "replies": [], "expect": {"search": {"board": "ALLPOST", "condition": "(Food)", "type": "KEYWORD"}}})j", "unknown field \"type\""},
  };
  for (const auto& c : cases) {
    try {
      read_scenario(write_temp(c.text));
      // Reached only if read_scenario returned, which means the text was wrongly accepted.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const scenario_format_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    }
  }
  EXPECT_THROW(read_scenario("/nonexistent/scenario.json"), scenario_format_error);
}

TEST(ScenarioFormat, FailurePlaceholderMatchesExactlyOneLine) {
  EXPECT_EQ(stdout_difference("a\n{{FAILURE}}\nb", "a\nanything at all\nb"), std::nullopt);
  // The placeholder may not stand for zero lines, nor, in the next check, for two.
  EXPECT_NE(stdout_difference("a\n{{FAILURE}}\nb", "a\nb"), std::nullopt);
  EXPECT_NE(stdout_difference("a\n{{FAILURE}}\nb", "a\nx\ny\nb"), std::nullopt);
  // Line ends count: a carriage return on one side only is a difference.
  EXPECT_NE(stdout_difference("a\r\n", "a\n"), std::nullopt);
  auto shown = stdout_difference("x\r\n", "x\n");
  // Stops the test here if there is no message, since the next line dereferences it.
  ASSERT_TRUE(shown);
  EXPECT_NE(shown->find("\\r"), std::string::npos);  // invisible characters are shown
}

TEST(ScenarioFormat, SearchHoldsForEveryCallOfTheRun) {
  using data_type::post_search_type;
  // These three agree with `food` below. The newest index carries no query value, and that must
  // not be reported as a difference.
  const search_call newest{"newest index", "ALLPOST", post_search_type::KEYWORD, "(Food)", std::nullopt};
  const search_call fetch{"get_post(3)", "ALLPOST", post_search_type::KEYWORD, "(Food)", true};
  const search_call scan{"scan", "ALLPOST", post_search_type::KEYWORD, "(Food)", true};
  // Takes the call by value, so a case alters its own copy and the three originals stay good for
  // the other cases.
  auto with = [](search_call call, auto change) {
    change(call);
    return call;
  };
  const expected_search food{"ALLPOST", "(Food)"};
  const struct {
    const char* what;
    std::optional<expected_search> expected;
    std::vector<search_call> calls;
    // Calls are numbered from 1 in the messages: a wrong board in the second of three is "search
    // call 2".
    const char* difference;  // part of the message, or nullptr when they agree
  } cases[] = {
      {"all calls agree", food, {newest, fetch, scan}, nullptr},
      {"wrong board", food,
       {newest, with(fetch, [](search_call& c) { c.board = "Food"; }), scan}, "search call 2"},
      {"condition without parentheses", food,
       {newest, fetch, with(scan, [](search_call& c) { c.condition = "Food"; })}, "\"Food\""},
      {"newest index on another board", food,
       {with(newest, [](search_call& c) { c.board = "Test"; })}, "search call 1"},
      {"query false", food,
       {newest, with(fetch, [](search_call& c) { c.query = false; })}, "query false"},
      {"expected calls, none made", food, {}, "made none"},
      {"no call expected and none made", std::nullopt, {}, nullptr},
      {"no call expected, one made", std::nullopt, {newest}, "expected no search call"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scenario_expectations expect;
    // Assigning the inner optional fills the outer one even when c.expected is empty. A
    // std::nullopt case thus demands that no search call was made, instead of leaving searches
    // unchecked.
    expect.search = c.expected;
    scenario_outcome outcome;
    outcome.session.searches = c.calls;
    std::vector<std::string> found = differences(expect, outcome);
    if (!c.difference) {
      // The message is built only when the check fails, so front() is not called on an empty list.
      EXPECT_TRUE(found.empty()) << found.front();
    } else {
      // One wrong call must give one message. The assertion also guards the access to found[0].
      ASSERT_EQ(found.size(), 1u);
      EXPECT_NE(found[0].find(c.difference), std::string::npos) << found[0];
    }
  }
}
