// The live program's session for a service chosen when it runs, for tests
// that run the built program against their own server:
//   QUORREL_TEST_SERVICE  telnet://HOST:PORT or wss://HOST:PORT/PATH
//   QUORREL_TEST_TRUST    for wss, a PEM file of the certificates to trust
// instead of the system's
//   QUORREL_LIVE_SCAN_WINDOW  the most requests in flight, as the live tests'
// own sessions take it (see tests/live/live_test.cc).
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "app/live_session.h"
#include "app/make_session.h"
#include "client/errors.h"
#include "client/link/service_address.h"
#include "client/link/tcp_transport.h"
#include "client/link/websocket_transport.h"

std::string_view session_notice() { return {}; }
std::string_view program_name() { return "quorrel"; }
std::string_view service_description() { return "the service of QUORREL_TEST_SERVICE"; }

std::unique_ptr<bbs_client> make_session(console& user, const local_clock& clock) {
  const char* url = std::getenv("QUORREL_TEST_SERVICE");
  auto address = parse_service_address(url ? url : "");
  if (!address) throw bbs_error("QUORREL_TEST_SERVICE is not a service address");
  std::function<std::unique_ptr<transport>()> connect;
  if (address->scheme == service_address::kind::telnet) {
    connect = [where = *address] { return connect_tcp(where.host, where.port); };
  } else {
    websocket_options options;
    options.host = address->host;
    options.port = std::to_string(address->port);
    options.path = address->path;
    if (const char* trust = std::getenv("QUORREL_TEST_TRUST")) {
      std::ifstream file(trust);
      std::stringstream pem;
      pem << file.rdbuf();
      if (!file) throw bbs_error(std::string("cannot read ") + trust);
      options.trusted_pem = pem.str();
    }
    connect = [options] { return connect_websocket(options); };
  }
  const char* window = std::getenv("QUORREL_LIVE_SCAN_WINDOW");
  return make_live_session(user, clock, address->where(), address->scheme, std::move(connect),
                           window ? std::atoi(window) : scan_window);
}
