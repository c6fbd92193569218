#include <netdb.h>
#include <signal.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "client/errors.h"
#include "client/link/resolve.h"

std::string net_address::text() const {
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
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    std::string message = "找不到 ";
    message.append(host).append(" 的位址（").append(rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc));
    message.append("）；請檢查網路連線與服務位址");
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

void start_lookup_thread(std::function<void()> work) {
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  try {
    std::thread(std::move(work)).detach();
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}
