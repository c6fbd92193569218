#include <unistd.h>

#include <string>

#include "app/make_session.h"
#include "app/progress_line.h"
#include "app/report.h"
#include "app/settings.h"
#include "client/errors.h"
#include "client/ptt/ptt_session.h"
#include "client/link/service_address.h"
#include "client/version.h"
#include "util/board_dates.h"

#ifndef QUORREL_SERVICE
#error "QUORREL_SERVICE must be defined by the build"
#endif

std::string_view session_notice() { return {}; }

std::unique_ptr<bbs_client> make_session(console& user, const local_clock& clock) {
  auto address = parse_service_address(QUORREL_SERVICE);
  if (!address) throw bbs_error(std::string("這個版本設定的服務位址無效: ") + QUORREL_SERVICE);
  auto progress = std::make_shared<progress_line>(user, clock, isatty(STDERR_FILENO) == 1);
  ptt_session_options options;
  options.connect = [where = *address] { return connect_to(where); };
  options.service_name = address->where();
  options.write_log = [&user, progress](std::string_view line) {
    progress->hide();
    user.write(std::string(line) + "\n");
  };
  options.progress = [progress](std::int64_t done, std::int64_t total) { progress->show(done, total); };
  options.version = std::string(quorrel_version);
  options.scan_window = scan_window;
  options.window_follows_round_trip = true;
  // A report that an earlier run left in the editor is the tool's, not the user's draft.
  for (std::string_view line : report_opening) options.own_text_opening.emplace_back(line);
  options.today = [&clock] { return get_date(clock.today(), 0); };
  return std::make_unique<ptt_session>(std::move(options));
}
