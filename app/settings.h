// The tool's built-in settings: it has no configuration file, and its command
// line asks only for its usage or its version.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct run_settings {
  int dayAgo = 1;         // the run examines the day this many days back
  bool publish = true;    // post the report on the publish board
  bool ask = false;       // ask before posting
  std::string publish_board = "Test";
  // Where the report's readers get the tool's source and its package: only the
  // addresses the build was given (app/main.cc), never made up; without them
  // the report says that the tool names none.
  std::optional<std::string> source_code_address;
  std::optional<std::string> download_address;
};

// How many requests the scan keeps in flight on the live service at most: the
// keys of the next articles go out before the earlier screens came back, so a
// slow link's round trips are shared. Fewer on a faster link (see
// window_for_round_trip); 1 waits for each screen.
inline constexpr int scan_window = 64;

// The service counts its days in Taipei time: "today" and "yesterday", the year
// of the list dates and the report's title follow its calendar, wherever the
// tool runs.
inline constexpr std::string_view service_time_zone = "Asia/Taipei";
