#include "app/live_session.h"

#include <string>

#include "app/progress_line.h"
#include "app/report.h"
#include "app/settings.h"
#include "client/ptt/ptt_session.h"
#include "client/version.h"
#include "util/board_dates.h"

std::unique_ptr<bbs_client> make_live_session(console& user, const local_clock& clock, std::string service_name,
                                              service_address::kind carrier,
                                              std::function<std::unique_ptr<transport>()> connect,
                                              int most_in_flight) {
  auto progress = std::make_shared<progress_line>(user, clock, user.shows_status());
  ptt_session_options options;
  options.connect = std::move(connect);
  options.service_name = std::move(service_name);
  options.write_log = [&user, progress](std::string_view line) {
    progress->hide();
    user.write(std::string(line) + "\n");
  };
  options.progress = [progress](std::int64_t done, std::int64_t total) { progress->show(done, total); };
  options.version = std::string(quorrel_version);
  options.scan_window = most_in_flight;
  options.window_follows_round_trip = true;
  options.carrier = carrier;
  // A report that an earlier run left in the editor is the tool's, not the user's draft.
  for (std::string_view line : report_opening) options.own_text_opening.emplace_back(line);
  options.today = [&clock] { return get_date(clock.today(), 0); };
  return std::make_unique<ptt_session>(std::move(options));
}
