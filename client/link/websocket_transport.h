// Telnet carried in WebSocket binary messages over TLS, as the public service
// offers it to browsers.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "client/link/resolve.h"
#include "client/link/transport.h"

// The longest message the service may send. Its largest screen, every cell in
// colours of its own, is under 30 KB, and a bridge like websockify puts at most
// 64 KiB of the server's output in one message: 1 MiB is plenty, and all that
// a hostile service can make us hold.
inline constexpr std::size_t max_message_bytes = 1 << 20;

struct websocket_options {
  std::string host = "ws.ptt.cc";
  std::string port = "443";
  std::string path = "/bbs";
  // The service only accepts connections that say they come from its web terminal.
  std::string origin = "https://term.ptt.cc";
  std::string user_agent = default_user_agent();
  // PEM certificates to trust instead of the system's CA store.
  std::optional<std::string> trusted_pem;
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(20);
  // How the host's addresses are found; each gets a share of connect_timeout.
  address_lookup lookup = system_lookup;

  static std::string default_user_agent();
};

// Throws bbs_error when the service cannot be reached, offers nothing newer
// than TLS 1.2, its certificate does not check out, or it refuses the WebSocket
// handshake; `interrupted` on Ctrl-C. A read throws bbs_error, and the
// connection is given up, when a message is longer than max_message_bytes.
// The transport sends a close frame when it is destroyed with the connection
// still open.
std::unique_ptr<transport> connect_websocket(const websocket_options& options = {});
