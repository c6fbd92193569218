// The run driver: the console dialogue, the session from login to logout, and
// the protected block that runs the detection and publishes its report.
#pragma once

#include <functional>
#include <memory>

#include "app/console.h"
#include "app/settings.h"
#include "client/bbs_client.h"
#include "util/clock.h"

inline constexpr int exit_failure = 1;
inline constexpr int exit_misuse = 2;  // a command line not understood, as is usual
inline constexpr int exit_interrupted = 130;  // as a shell reports death by SIGINT

using session_factory = std::function<std::unique_ptr<bbs_client>()>;

// Runs the whole program once and returns its exit status.
int run_quorrel(console& user, const local_clock& clock, const session_factory& make_session,
                const run_settings& settings = {});
