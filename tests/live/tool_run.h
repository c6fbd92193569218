// The whole tool run in-process against the live session, through a scripted
// console: what it printed, its exit status, and what the scenario runner
// needs to run the same day offline.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/quorrel.h"
#include "tests/scenario/run_scenario.h"
#include "util/clock.h"

// Taipei's date (`ahead` days on), and the run's wall-clock readings kept for
// the scenario.
class recording_clock final : public local_clock {
 public:
  explicit recording_clock(std::chrono::days ahead = std::chrono::days(0)) : ahead_(ahead) {}
  std::chrono::year_month_day today() const override {
    return std::chrono::year_month_day(std::chrono::sys_days(taipei_.today()) + ahead_);
  }
  double seconds() const override {
    readings.push_back(taipei_.seconds());
    return readings.back();
  }
  mutable std::vector<double> readings;

 private:
  std::chrono::days ahead_;
  zoned_clock taipei_{"Asia/Taipei"};
};

struct whole_run {
  std::string out, err;
  int status = -1;
  std::chrono::year_month_day today;
  double elapsed = 0;  // between the board run's two clock readings
  std::vector<std::string> replies;
};

// Runs the tool once, answering its questions with `replies`, on a clock
// `ahead` days past Taipei's, with the scenario runner's settings.
whole_run run_tool(std::vector<std::string> replies, const session_factory& make_session,
                   std::chrono::days ahead = std::chrono::days(0));

// The scenario runner's run over `records` (index 1 first), on the live run's
// day with its answers and elapsed time: what the live run must give.
scenario_outcome run_offline(const whole_run& live, std::string name,
                             std::vector<std::optional<post_record>> records);
