#include "tests/live/live_test.h"

#include "client/link/tcp_transport.h"

void live_test::SetUp() {
  std::string why_not;
  peer_ = live_peer::of_this_run(why_not);
  if (!peer_) GTEST_SKIP() << "live test skipped: " << why_not;
}

ptt_session_options live_test::telnet_options(std::uint16_t port) {
  ptt_session_options options;
  options.connect = [port] { return connect_tcp("127.0.0.1", port, std::chrono::seconds(5)); };
  options.service_name = "127.0.0.1:" + std::to_string(port);
  options.write_log = [this](std::string_view line) { log_.emplace_back(line); };
  options.version = "1.0";
  options.wait = std::chrono::seconds(10);
  return options;
}
