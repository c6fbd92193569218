/*
 * Drives one non-blocking TCP socket through POSIX calls. connect() starts the attempt without
 * waiting for its end; the caller waits until the socket is ready for output and then asks
 * connect_result() how it went. A full or empty kernel buffer comes back as would_block, not as an
 * error, and the caller waits and tries again.
 */
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "client/link/tcp_socket.h"

namespace {

class posix_socket final : public tcp_socket {
 public:
  explicit posix_socket(int fd) : fd_(fd) {}
  ~posix_socket() override { ::close(fd_); }
  posix_socket(const posix_socket&) = delete;
  posix_socket& operator=(const posix_socket&) = delete;

  int connect_result() override {
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
  }

  void send_at_once() override {
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }

  transfer send(std::string_view data) override {
    for (;;) {
      // No SIGPIPE when the service has gone: the error says so instead.
      const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      // Zero bytes count as would_block, so that a caller looping over its data waits instead of
      // seeing a failure with error 0.
      if (n >= 0) return {static_cast<std::size_t>(n), n == 0, 0};
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return {0, true, 0};
      return {0, false, errno};
    }
  }

  transfer receive(char* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, size, 0);
      // Zero bytes with neither would_block nor an error means that the peer ended the stream.
      if (n >= 0) return {static_cast<std::size_t>(n), false, 0};
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return {0, true, 0};
      return {0, false, errno};
    }
  }

  bool wait(ready_for what, int timeout_ms) override { return wait_ready(fd_, what, timeout_ms); }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<tcp_socket> tcp_socket::connect(const net_address& address, int& error) {
  const int fd = ::socket(address.get()->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  auto socket = std::make_unique<posix_socket>(fd);
  if (::connect(fd, address.get(), static_cast<socklen_t>(address.length)) != 0 && errno != EINPROGRESS) {
    // Copied before the return destroys `socket`, whose close() may change errno.
    error = errno;
    return nullptr;
  }
  return socket;
}
