#include <winsock2.h>
#include <ws2tcpip.h>

#include <memory>
#include <thread>

#include "client/link/address_list.h"
#include "client/system_text.h"

// Winsock counts its starts, and a process's last one never needs an end.
void start_sockets() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

std::string net_address::text() const {
  start_sockets();
  char host[NI_MAXHOST];
  char port[NI_MAXSERV];
  if (::getnameinfo(get(), static_cast<socklen_t>(length), host, sizeof host, port, sizeof port,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "?";
  return address_text(host, port, get()->sa_family == AF_INET6);
}

std::vector<net_address> system_lookup(const std::string& host, const std::string& port) {
  start_sockets();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) throw lookup_failure(host, system_error_text(rc));
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, ::freeaddrinfo);
  return address_list(found, host);
}

// Console events come on threads of their own, never on this one.
void start_lookup_thread(std::function<void()> work) { std::thread(std::move(work)).detach(); }
