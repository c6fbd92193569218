// The half of the system's lookup that is the same on every system: the
// addresses of getaddrinfo's list, the words for a lookup that found none,
// an address as text. resolve_posix.cc and resolve_win.cc make the calls.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "client/errors.h"
#include "client/link/resolve.h"

// Each address of `found` that fits a net_address, in the list's order.
// A template over the system's addrinfo, which this file does not name.
template <class address_info>
std::vector<net_address> address_list(const address_info* found, const std::string& host) {
  std::vector<net_address> addresses;
  for (const address_info* a = found; a != nullptr; a = a->ai_next) {
    net_address address;
    if (a->ai_addrlen > address.storage.size()) continue;
    std::memcpy(address.storage.data(), a->ai_addr, a->ai_addrlen);
    address.length = a->ai_addrlen;
    addresses.push_back(address);
  }
  if (addresses.empty()) throw bbs_error(std::string("找不到 ").append(host).append(" 的位址"));
  return addresses;
}

// A lookup of `host` that failed for `reason`, the system's words.
inline bbs_error lookup_failure(const std::string& host, std::string_view reason) {
  std::string message = "找不到 ";
  message.append(host).append(" 的位址（").append(reason).append("）；請檢查網路連線與服務位址");
  return bbs_error(message);
}

// "127.0.0.1:23", "[::1]:443"
inline std::string address_text(std::string_view host, std::string_view port, bool ipv6) {
  std::string text;
  if (ipv6) text.append("[").append(host).append("]");
  else text.append(host);
  return text.append(":").append(port);
}
