#include "client/link/resolve.h"

#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "client/errors.h"
#include "client/interrupt.h"

namespace {

using clock_type = std::chrono::steady_clock;

// What the caller and the lookup's thread share; whichever lets go last frees it.
struct lookup_job {
  std::mutex mutex;
  bool finished = false;
  std::vector<net_address> found;
  std::exception_ptr failure;
  int done_fd = -1;  // an eventfd, written when the lookup is finished

  ~lookup_job() {
    if (done_fd >= 0) ::close(done_fd);
  }
};

// Runs `work` on a thread of its own with every signal blocked, so that Ctrl-C
// always reaches the thread that waits.
void start_detached(std::function<void()> work) {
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

int remaining_ms(clock_type::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count();
  return left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

}  // namespace

std::string net_address::text() const {
  char host[NI_MAXHOST];
  char port[NI_MAXSERV];
  if (::getnameinfo(get(), length, host, sizeof host, port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "?";
  std::string text;
  if (family() == AF_INET6) text.append("[").append(host).append("]");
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
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    net_address address;
    std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
    address.length = a->ai_addrlen;
    addresses.push_back(address);
  }
  if (addresses.empty()) throw bbs_error(std::string("找不到 ").append(host).append(" 的位址"));
  return addresses;
}

std::vector<net_address> resolve(const std::string& host, const std::string& port,
                                 clock_type::time_point deadline, const address_lookup& lookup) {
  auto job = std::make_shared<lookup_job>();
  job->done_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (job->done_fd < 0) throw std::system_error(errno, std::generic_category(), "無法等待位址查詢");
  start_detached([job, host, port, lookup] {
    std::vector<net_address> found;
    std::exception_ptr failure;
    try {
      found = lookup(host, port);
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(job->mutex);
    job->found = std::move(found);
    job->failure = failure;
    job->finished = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(job->done_fd, &one, sizeof one);  // cannot fail for a fresh eventfd
  });
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(job->mutex);
      if (job->finished) {
        if (job->failure) std::rethrow_exception(job->failure);
        return std::move(job->found);
      }
    }
    if (clock_type::now() >= deadline) {
      std::string message = "查詢 ";
      message.append(host).append(" 的位址逾時；請檢查網路連線後再試");
      throw bbs_error(message);
    }
    wait_for_fd(job->done_fd, POLLIN, remaining_ms(deadline));
  }
}
