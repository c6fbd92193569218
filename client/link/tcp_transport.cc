#include "client/link/tcp_transport.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "client/errors.h"
#include "client/interrupt.h"

namespace {

using std::chrono::milliseconds;
using clock_type = std::chrono::steady_clock;

class socket_fd {
 public:
  explicit socket_fd(int fd) : fd_(fd) {}
  ~socket_fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  socket_fd(const socket_fd&) = delete;
  socket_fd& operator=(const socket_fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

int remaining_ms(clock_type::time_point deadline) {
  auto left = std::chrono::duration_cast<milliseconds>(deadline - clock_type::now()).count();
  return left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Waits until `fd` is ready for `events`, the deadline passes (false) or Ctrl-C
// (throws `interrupted`).
bool wait_ready(int fd, short events, clock_type::time_point deadline) {
  for (;;) {
    if (wait_for_fd(fd, events, remaining_ms(deadline))) return true;
    if (clock_type::now() >= deadline) return false;
  }
}

class tcp_transport final : public transport {
 public:
  explicit tcp_transport(int fd) : socket_(fd) {}

  void write(std::string_view data) override {
    auto deadline = clock_type::now() + std::chrono::seconds(30);
    while (!data.empty()) {
      ssize_t n = ::send(socket_.get(), data.data(), data.size(), MSG_NOSIGNAL);
      if (n > 0) {
        data.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd fds{socket_.get(), POLLOUT, 0};
        if (clock_type::now() >= deadline || (::poll(&fds, 1, remaining_ms(deadline)) < 0 && errno != EINTR))
          throw bbs_error("the service stopped taking input; check the network connection");
        continue;
      }
      throw bbs_error(std::string("the connection to the service was lost: ") + std::strerror(errno));
    }
  }

  std::optional<std::string> read(milliseconds wait) override {
    auto deadline = clock_type::now() + wait;
    for (;;) {
      if (!wait_ready(socket_.get(), POLLIN, deadline)) return std::nullopt;
      char buffer[16384];
      ssize_t n = ::recv(socket_.get(), buffer, sizeof buffer, 0);
      if (n > 0) return std::string(buffer, static_cast<std::size_t>(n));
      if (n == 0) throw bbs_error("the service closed the connection");
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      throw bbs_error(std::string("the connection to the service was lost: ") + std::strerror(errno));
    }
  }

 private:
  socket_fd socket_;
};

}  // namespace

std::unique_ptr<transport> connect_tcp(const std::string& host, std::uint16_t port, milliseconds timeout) {
  auto deadline = clock_type::now() + timeout;
  std::string where = host + ":" + std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (rc != 0) throw bbs_error("cannot find the address of " + host + ": " + ::gai_strerror(rc));
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);

  std::string last_error = "no address";
  for (addrinfo* a = addresses.get(); a != nullptr; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      last_error = std::strerror(errno);
      continue;
    }
    socket_fd owned(fd);
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
      last_error = std::strerror(errno);
      continue;
    }
    if (!wait_ready(fd, POLLOUT, deadline))
      throw bbs_error("connecting to " + where + " timed out; check the network connection and try again");
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) {
      last_error = std::strerror(error);
      continue;
    }
    return std::make_unique<tcp_transport>(owned.release());
  }
  throw bbs_error("cannot connect to " + where + ": " + last_error);
}
