#include "app/make_session.h"

#include <string>

#include "client/builtin/board_service.h"

std::unique_ptr<bbs_client> make_session(console& user, const local_clock& clock) {
  return std::make_unique<builtin_board_service>(
      clock, [&user](std::string_view line) { user.write(std::string(line) + "\n"); });
}
