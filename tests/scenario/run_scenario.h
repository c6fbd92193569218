// Runs the tool once against a scenario and says where it differs.
#pragma once

#include <string>
#include <vector>

#include "tests/scenario/scenario.h"
#include "tests/scenario/scripted_session.h"

struct scenario_outcome {
  std::string out;
  std::string err;
  int exit_status = 0;
  session_record session;
};

scenario_outcome run_scenario(const scenario& script);

// Readable differences between what the scenario expects and what happened;
// empty when they agree.
std::vector<std::string> differences(const scenario_expectations& expect, const scenario_outcome& outcome);

// Whether `actual` matches `expected`, where an expected line "{{FAILURE}}"
// stands for any one line. Otherwise explains the first differing line.
std::optional<std::string> stdout_difference(std::string_view expected, std::string_view actual);
