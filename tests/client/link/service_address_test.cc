/*
 * Checks which service addresses parse, what their parts become, and which malformed ones are
 * turned down.
 */
#include "client/link/service_address.h"

#include <gtest/gtest.h>

namespace {

TEST(ServiceAddress, ReadsBothForms) {
  auto wss = parse_service_address("wss://ws.ptt.cc/bbs");
  ASSERT_TRUE(wss);
  EXPECT_EQ(wss->scheme, service_address::kind::websocket);
  // No port was written, so wss falls back to 443.
  EXPECT_EQ(wss->where(), "ws.ptt.cc:443");
  EXPECT_EQ(wss->path, "/bbs");

  auto local = parse_service_address("wss://localhost:18443/");
  ASSERT_TRUE(local);
  EXPECT_EQ(local->port, 18443);

  auto telnet = parse_service_address("telnet://127.0.0.1:8023");
  ASSERT_TRUE(telnet);
  EXPECT_EQ(telnet->scheme, service_address::kind::telnet);
  EXPECT_EQ(telnet->where(), "127.0.0.1:8023");

  // Telnet has no default port and takes no path. Ports 0 and 70000 fall outside 1 to 65535.
  for (const char* bad : {"ws://ws.ptt.cc/bbs", "telnet://host", "telnet://host:0", "telnet://host:70000",
                          "telnet://host:23/path", "wss://:443/bbs", "wss://user@host/bbs", "wss://host:x/bbs", ""})
    EXPECT_FALSE(parse_service_address(bad)) << bad;
}

}  // namespace
