// One over-posting detection over one board: locate the day's articles, scan
// them into the tallies and append the board's section to the report.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/console.h"
#include "app/post_tally.h"
#include "app/report.h"
#include "app/settings.h"
#include "client/bbs_client.h"
#include "util/clock.h"
#include "util/day_range_finder.h"

// What lives for the whole run of the program: the report and the switches
// grow or change with each board run; the tallies and the finder's settings
// are set anew by each.
struct detection {
  detection(bbs_client& session, console& user, const local_clock& clock, const run_settings& settings)
      : session(session), user(user), clock(clock), dayAgo(settings.dayAgo),
        publish(settings.publish), ask(settings.ask) {}

  bbs_client& session;
  console& user;
  const local_clock& clock;
  int dayAgo;
  bool publish;
  bool ask;
  // The service's date, read once at the start of each board run; the run's
  // date, its searches and the report title all count from it.
  std::chrono::year_month_day today{};
  // What the run is doing now, in the user's words, for a failure's trace.
  std::string doing;
  report publish_report;
  post_tally tally;
  day_range_finder finder;
};

void run_board(detection& run, std::string_view board, std::int64_t max_post);
