// Where the live service is: "wss://HOST[:PORT]/PATH" (WebSocket over TLS, as
// the public service offers it) or "telnet://HOST:PORT" (plain telnet, as a
// server of one's own offers it).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "client/link/transport.h"

struct service_address {
  enum class kind { websocket, telnet } scheme = kind::websocket;
  std::string host;
  std::uint16_t port = 443;
  std::string path = "/";

  // "host:port", for messages.
  std::string where() const;
};

// None when `url` is not one of the two forms.
std::optional<service_address> parse_service_address(std::string_view url);

// Opens a connection to `address`; throws bbs_error saying why it cannot.
std::unique_ptr<transport> connect_to(const service_address& address);
