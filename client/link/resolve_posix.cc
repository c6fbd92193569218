/*
 * Implements address lookup and its thread on POSIX, with getaddrinfo finding addresses and
 * getnameinfo turning them back into numeric text.
 */
#include <netdb.h>
#include <signal.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "client/link/address_list.h"

std::string net_address::text() const {
  char host[NI_MAXHOST];
  char port[NI_MAXSERV];
  if (::getnameinfo(get(), static_cast<socklen_t>(length), host, sizeof host, port, sizeof port,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "?";
  return address_text(host, port, get()->sa_family == AF_INET6);
}

std::vector<net_address> system_lookup(const std::string& host, const std::string& port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  // For EAI_SYSTEM the real cause is in errno, so it is read before another call can change it.
  if (rc != 0) throw lookup_failure(host, rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc));
  // The list is freed even if address_list() throws.
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, ::freeaddrinfo);
  return address_list(found, host);
}

void start_sockets() {}  // the system's sockets need no start

void start_lookup_thread(std::function<void()> work) {
  sigset_t all, previous;
  sigfillset(&all);
  // A new thread inherits its creator's mask, so signals are blocked before it starts, and the
  // caller's mask is restored on success and failure alike.
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  try {
    std::thread(std::move(work)).detach();
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}
