// The whole tool run in-process against the live session, through a scripted
// console: what it printed, its exit status, and what the scenario runner
// needs to run the same day offline.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/quorrel.h"
#include "util/clock.h"

// Taipei's date, and the run's wall-clock readings kept for the scenario.
class recording_clock final : public local_clock {
 public:
  std::chrono::year_month_day today() const override { return taipei_.today(); }
  double seconds() const override {
    readings.push_back(taipei_.seconds());
    return readings.back();
  }
  mutable std::vector<double> readings;

 private:
  zoned_clock taipei_{"Asia/Taipei"};
};

struct whole_run {
  std::string out, err;
  int status = -1;
  std::chrono::year_month_day today;
  double elapsed = 0;  // between the board run's two clock readings
  std::vector<std::string> replies;
};

// Runs the tool once, answering its questions with `replies`.
whole_run run_tool(std::vector<std::string> replies, const session_factory& make_session);
