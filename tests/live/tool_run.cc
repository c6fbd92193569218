#include "tests/live/tool_run.h"

#include "tests/scenario/scripted_console.h"

whole_run run_tool(std::vector<std::string> replies, const session_factory& make_session) {
  whole_run run;
  run.replies = std::move(replies);
  scripted_console user(run.replies);
  recording_clock clock;
  run.status = run_quorrel(user, clock, make_session);
  run.out = user.out;
  run.err = user.err;
  run.today = clock.today();
  if (clock.readings.size() == 2) run.elapsed = clock.readings[1] - clock.readings[0];
  return run;
}
