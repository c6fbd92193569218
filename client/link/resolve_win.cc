#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <memory>
#include <thread>

#include "client/errors.h"
#include "client/link/resolve.h"
#include "client/system_text.h"

namespace {

// Winsock must be started before its first call; it counts its starts, and a
// process's last one never needs an end.
void start_winsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

}  // namespace

std::string net_address::text() const {
  start_winsock();
  char host[NI_MAXHOST];
  char port[NI_MAXSERV];
  if (::getnameinfo(get(), static_cast<socklen_t>(length), host, sizeof host, port, sizeof port,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "?";
  std::string text;
  if (get()->sa_family == AF_INET6) text.append("[").append(host).append("]");
  else text.append(host);
  return text.append(":").append(port);
}

std::vector<net_address> system_lookup(const std::string& host, const std::string& port) {
  start_winsock();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    std::string message = "找不到 ";
    message.append(host).append(" 的位址（").append(system_error_text(rc)).append("）；請檢查網路連線與服務位址");
    throw bbs_error(message);
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, ::freeaddrinfo);
  std::vector<net_address> addresses;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    net_address address;
    if (a->ai_addrlen > address.storage.size()) continue;
    std::memcpy(address.storage.data(), a->ai_addr, a->ai_addrlen);
    address.length = a->ai_addrlen;
    addresses.push_back(address);
  }
  if (addresses.empty()) throw bbs_error(std::string("找不到 ").append(host).append(" 的位址"));
  return addresses;
}

// Console events come on threads of their own, never on this one.
void start_lookup_thread(std::function<void()> work) { std::thread(std::move(work)).detach(); }
