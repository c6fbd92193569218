#include "app/make_session.h"

#include <string>

#include "client/builtin/board_service.h"

std::string_view session_notice() {
  return "離線版：使用內建的示範看板，不連線到 PTT；帳號與密碼不會檢查，可任意輸入。\n";
}

std::string_view program_name() { return "quorrel-offline"; }

std::string_view service_description() { return "內建的示範看板，不連線到 PTT；帳號與密碼不會檢查"; }

std::unique_ptr<bbs_client> make_session(console& user, const local_clock& clock) {
  return std::make_unique<builtin_board_service>(
      clock, [&user](std::string_view line) { user.write(std::string(line) + "\n"); });
}
