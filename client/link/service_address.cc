/*
 * Parses a service URL into scheme, host, port and path, then opens the transport the scheme calls
 * for. Parsing rejects bad input by returning nullopt, while connect_to() takes the address as
 * given and does no checking of its own.
 */
#include "client/link/service_address.h"

#include <charconv>

#include "client/link/tcp_transport.h"
#include "client/link/websocket_transport.h"

std::string service_address::where() const {
  std::string text = host;
  text.append(":").append(std::to_string(port));
  return text;
}

std::optional<service_address> parse_service_address(std::string_view url) {
  service_address address;
  constexpr std::string_view wss = "wss://", telnet = "telnet://";
  if (url.substr(0, wss.size()) == wss) {
    url.remove_prefix(wss.size());
    address.scheme = service_address::kind::websocket;
    address.port = 443;
  } else if (url.substr(0, telnet.size()) == telnet) {
    url.remove_prefix(telnet.size());
    address.scheme = service_address::kind::telnet;
    // Zero stands for a port not given yet; telnet has no default, so a URL without one is refused
    // below.
    address.port = 0;
  } else {
    return std::nullopt;
  }
  auto slash = url.find('/');
  std::string_view authority = url.substr(0, slash);
  // The path keeps its leading slash; without a slash the default "/" remains.
  if (slash != std::string_view::npos) address.path = std::string(url.substr(slash));
  if (address.scheme == service_address::kind::telnet && address.path != "/") return std::nullopt;
  std::string_view host = authority;
  if (auto colon = authority.rfind(':'); colon != std::string_view::npos && authority.find(']') == std::string_view::npos) {
    host = authority.substr(0, colon);
    std::string_view port = authority.substr(colon + 1);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // from_chars stops at the first non-digit, so the end must be checked too: "23x" parses as 23
    // but is refused, as are an empty port, 0 and 65536.
    if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) return std::nullopt;
    address.port = static_cast<std::uint16_t>(value);
  }
  if (host.empty() || address.port == 0) return std::nullopt;
  // Spaces, control characters, "@" and non-ASCII bytes are refused, so user:password@host forms
  // do not pass.
  for (char c : host)
    if (c <= ' ' || c == '/' || c == '@' || static_cast<unsigned char>(c) >= 0x7F) return std::nullopt;
  address.host = std::string(host);
  return address;
}

std::unique_ptr<transport> connect_to(const service_address& address) {
  if (address.scheme == service_address::kind::telnet) return connect_tcp(address.host, address.port);
  websocket_options options;
  options.host = address.host;
  options.port = std::to_string(address.port);
  options.path = address.path;
  return connect_websocket(options);
}
