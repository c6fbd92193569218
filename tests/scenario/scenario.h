// One scripted run of the tool, as read from a scenario file.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/settings.h"
#include "client/bbs_client.h"

// The file cannot be read or does not follow the scenario format.
class scenario_format_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct posted_article {
  std::string board, title, content;
  bool operator==(const posted_article&) const = default;
};

// The search that every newest-index, get_post and scan call must use, with the
// KEYWORD search type and query true.
struct expected_search {
  std::string board, condition;
};

struct scenario_expectations {
  std::optional<std::string> stdout_text;
  std::optional<bool> stderr_empty;
  std::optional<int> exit_status;
  std::optional<std::vector<std::string>> log;
  std::optional<std::vector<std::int64_t>> get_post;
  std::optional<std::optional<std::pair<std::int64_t, std::int64_t>>> crawl;
  std::optional<std::optional<expected_search>> search;  // null: no such call
  std::optional<std::optional<posted_article>> posted;
  std::optional<bool> logout;
};

// The run settings of every scenario: the footer names these addresses
// whatever the build was given, so that a file expects the same report of every
// build. Test text only: the tool posts what its build was given.
inline run_settings scenario_settings() {
  run_settings settings;
  settings.source_code_address = "https://example.org/quorrel";
  settings.download_address = "https://example.org/quorrel/releases/latest";
  return settings;
}

struct scenario {
  std::string name;
  std::chrono::year_month_day today;
  std::vector<std::string> replies;
  run_settings settings = scenario_settings();
  std::vector<std::optional<post_record>> results;
  std::int64_t newest_index = 0;
  double elapsed = 0;
  std::map<std::string, std::string> raise;  // "login", "get_post@3", ... -> message
  // Where the session says it was, for those of `raise` that say (not in the
  // files: the run driver's tests set it).
  std::map<std::string, std::string> raise_where;
  std::optional<std::int64_t> interrupt_at_crawl;
  scenario_expectations expect;
};

scenario read_scenario(const std::string& path);
