/*
 * Runs the tool against a scripted session, console and clock, then compares the outcome with what
 * a scenario expects. run_scenario collects the output, the exit status and the calls the session
 * noted; differences turns mismatches into readable text, and an empty list means that the run
 * matched. An expectation that is not set is not checked. One mismatch does not hide the others,
 * but output and search calls are each reported by their first difference only.
 */
#include "tests/scenario/run_scenario.h"

#include <cstdio>

#include "app/quorrel.h"
#include "tests/fixed_clock.h"
#include "tests/scenario/scripted_console.h"

scenario_outcome run_scenario(const scenario& script) {
  scenario_outcome outcome;
  scripted_console user(script.replies);
  fixed_clock clock(script.today, script.elapsed);
  // The session notes its calls in outcome.session, which outlives it, so they can still be read
  // after the run.
  outcome.exit_status = run_quorrel(
      user, clock, [&] { return std::make_unique<scripted_session>(script, outcome.session); },
      script.settings);
  outcome.out = std::move(user.out);
  outcome.err = std::move(user.err);
  return outcome;
}

namespace {

// Shows CR, tabs and other invisible characters.
std::string visible(std::string_view text) {
  // The quotes make leading and trailing spaces show. Backslashes are doubled below, so a printed
  // \n stands for a real line break and not for two characters.
  std::string shown = "\"";
  // Unsigned, because as negative values the bytes of Chinese text would fall below 0x20 and be
  // escaped; this way they pass unchanged.
  for (unsigned char c : text) {
    if (c == '\r') shown += "\\r";
    else if (c == '\n') shown += "\\n";
    else if (c == '\t') shown += "\\t";
    else if (c == '"') shown += "\\\"";
    else if (c == '\\') shown += "\\\\";
    else if (c < 0x20 || c == 0x7f) {
      // Room for four characters and the terminator: byte 0x1b becomes \x1b.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      shown += escaped;
    } else shown += static_cast<char>(c);
  }
  return shown + "\"";
}

// The views point into text, which must outlive them. Text that ends in a line break gives a last
// empty line, so "a\n" makes two lines and "a" one, and a missing final break shows up as a
// difference. Empty text gives one empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  for (;;) {
    size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      lines.push_back(text);
      return lines;
    }
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
}

template <typename T>
std::string list_text(const std::vector<T>& items) {
  std::string text = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) text += ", ";
    // Chosen at compile time, since std::to_string does not take a string.
    if constexpr (std::is_same_v<T, std::string>) text += visible(items[i]);
    else text += std::to_string(items[i]);
  }
  return text + "]";
}

std::string crawl_text(const std::optional<std::pair<std::int64_t, std::int64_t>>& crawl) {
  if (!crawl) return "null";
  return list_text(std::vector<std::int64_t>{crawl->first, crawl->second});
}

std::string posted_text(const std::optional<posted_article>& posted) {
  return posted ? "board " + visible(posted->board) + ", title " + visible(posted->title) : "null";
}

std::string call_text(const search_call& call) {
  std::string text = call.call;
  text.append(": board ").append(visible(call.board));
  text.append(", condition ").append(visible(call.condition));
  text.append(call.search_type == data_type::post_search_type::KEYWORD ? ", KEYWORD"
                                                                       : ", another search type");
  // Calls that carry no query flag are shown without one.
  if (call.query) text.append(*call.query ? ", query true" : ", query false");
  return text;
}

// Every call must use the expected board and condition, KEYWORD, and query true.
std::optional<std::string> search_difference(const std::optional<expected_search>& want,
                                             const std::vector<search_call>& calls) {
  // An empty expectation here means that the run must not search at all. Where searches do not
  // matter, expect.search is unset and this is not called.
  if (!want) {
    if (calls.empty()) return std::nullopt;
    return "search: expected no search call, the first was " + call_text(calls.front());
  }
  std::string wanted = "board " + visible(want->board);
  wanted.append(", condition ").append(visible(want->condition)).append(", KEYWORD, query true");
  if (calls.empty()) return "search: expected calls with " + wanted + ", the run made none";
  for (size_t i = 0; i < calls.size(); ++i) {
    const search_call& call = calls[i];
    // A call without a query flag passes, as value_or(true) counts it as true.
    if (call.board == want->board && call.condition == want->condition &&
        call.search_type == data_type::post_search_type::KEYWORD && call.query.value_or(true))
      continue;
    std::string difference = "search call ";
    // Calls are numbered from 1 in the report, and the first wrong one ends the check.
    difference.append(std::to_string(i + 1)).append(":\n      expected ").append(wanted);
    difference.append("\n      actual   ").append(call_text(call));
    return difference;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> stdout_difference(std::string_view expected, std::string_view actual) {
  std::vector<std::string_view> want = lines_of(expected);
  std::vector<std::string_view> got = lines_of(actual);
  for (size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
    bool has_want = i < want.size(), has_got = i < got.size();
    if (has_want && has_got && (want[i] == got[i] || want[i] == "{{FAILURE}}")) continue;
    return "stdout line " + std::to_string(i + 1) + ":\n      expected " +
           (has_want ? visible(want[i]) : "(no more lines)") + "\n      actual   " +
           (has_got ? visible(got[i]) : "(no more lines)");
  }
  return std::nullopt;
}

std::vector<std::string> differences(const scenario_expectations& expect, const scenario_outcome& outcome) {
  std::vector<std::string> found;
  if (expect.stdout_text)
    if (auto difference = stdout_difference(*expect.stdout_text, outcome.out)) found.push_back(*difference);
  // Only whether stderr is empty is compared, never its wording.
  if (expect.stderr_empty && *expect.stderr_empty != outcome.err.empty())
    found.push_back(*expect.stderr_empty ? "stderr: expected empty, got " + visible(outcome.err)
                                         : "stderr: expected output, got none");
  if (expect.exit_status && *expect.exit_status != outcome.exit_status)
    found.push_back("exit: expected " + std::to_string(*expect.exit_status) + ", actual " +
                    std::to_string(outcome.exit_status));
  if (expect.log && *expect.log != outcome.session.log)
    found.push_back("log:\n      expected " + list_text(*expect.log) + "\n      actual   " +
                    list_text(outcome.session.log));
  if (expect.get_post && *expect.get_post != outcome.session.get_post)
    found.push_back("get_post:\n      expected " + list_text(*expect.get_post) + "\n      actual   " +
                    list_text(outcome.session.get_post));
  if (expect.crawl && *expect.crawl != outcome.session.crawl)
    found.push_back("crawl: expected " + crawl_text(*expect.crawl) + ", actual " +
                    crawl_text(outcome.session.crawl));
  // Two optionals are nested here: the outer says whether to check, the inner whether a search is
  // expected. posted below works the same way.
  if (expect.search)
    if (auto difference = search_difference(*expect.search, outcome.session.searches))
      found.push_back(*difference);
  if (expect.posted) {
    const auto& want = *expect.posted;
    const auto& got = outcome.session.posted;
    // The content is compared only once presence, board and title agree, and is reported by line
    // instead of as a whole article.
    if (want.has_value() != got.has_value() || (want && (want->board != got->board || want->title != got->title)))
      found.push_back("posted: expected " + posted_text(want) + ", actual " + posted_text(got));
    else if (want && want->content != got->content)
      found.push_back("posted content " + *stdout_difference(want->content, got->content));
  }
  if (expect.logout && *expect.logout != outcome.session.logout)
    found.push_back(std::string("logout: expected ") + (*expect.logout ? "a call" : "none") + ", actual " +
                    (outcome.session.logout ? "a call" : "none"));
  return found;
}
