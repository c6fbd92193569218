// quorrel: asks for a board, a daily limit and an account, finds yesterday's
// over-posting on that board and posts the report on "Test". Its command line
// only asks for its usage or its version.
#include <optional>
#include <string>
#include <string_view>

#include "app/command_line.h"
#include "app/make_session.h"
#include "app/memory_privacy.h"
#include "app/program_arguments.h"
#include "app/quorrel.h"
#include "app/terminal_console.h"
#include "client/interrupt.h"
#include "release_addresses.h"  // made by CMake

namespace {

std::optional<std::string> given(std::string_view address) {
  if (address.empty()) return std::nullopt;
  return std::string(address);
}

}  // namespace

int main(int argc, char** argv) {
  interrupt_catcher catch_ctrl_c;  // Ctrl-C unwinds, restoring the terminal and logging out
  terminal_console user;
  run_settings settings;
  settings.source_code_address = given(given_source_code_address);
  settings.download_address = given(given_download_address);
  const program_facts facts{.name = program_name(),
                            .service = service_description(),
                            .publish_board = settings.publish_board,
                            .source_code_address = settings.source_code_address,
                            .download_address = settings.download_address,
                            .slash_question_asks_for_help = slash_question_asks_for_help};
  if (std::optional<int> status = answer_command_line(user, program_arguments(argc, argv), facts)) return *status;
  // Before anything is read: the password must never reach a core file.
  if (std::optional<std::string> failure = keep_memory_private()) {
    user.write_error("quorrel: " + *failure + "\n");
    user.hold_window();
    return exit_failure;
  }
  zoned_clock clock(service_time_zone);
  if (std::string_view notice = session_notice(); !notice.empty()) user.write(notice);
  return run_quorrel(user, clock, [&] { return make_session(user, clock); }, settings);
}
