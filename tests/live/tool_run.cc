/*
 * Runs the tool once on a live session and packs what that day needs (date, answers, elapsed time)
 * into a whole_run, from which the scenario runner repeats the day offline.
 */
#include "tests/live/tool_run.h"

#include "tests/scenario/scripted_console.h"

whole_run run_tool(std::vector<std::string> replies, const session_factory& make_session, std::chrono::days ahead) {
  whole_run run;
  run.replies = std::move(replies);
  scripted_console user(run.replies);
  recording_clock clock(ahead);
  run.status = run_quorrel(user, clock, make_session, scenario_settings());
  run.out = user.out;
  run.err = user.err;
  run.today = clock.today();
  // Without exactly two readings there is no pair to subtract, and elapsed stays 0.
  if (clock.readings.size() == 2) run.elapsed = clock.readings[1] - clock.readings[0];
  return run;
}

scenario_outcome run_offline(const whole_run& live, std::string name,
                             std::vector<std::optional<post_record>> records) {
  scenario script;
  script.name = std::move(name);
  script.today = live.today;
  script.replies = live.replies;
  script.results = std::move(records);
  // Indexes start at 1, so the record count is also the newest index.
  script.newest_index = static_cast<std::int64_t>(script.results.size());
  script.elapsed = live.elapsed;
  return run_scenario(script);
}
