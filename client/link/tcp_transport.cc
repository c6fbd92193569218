#include "client/link/tcp_transport.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "client/errors.h"
#include "client/interrupt.h"

namespace {

using std::chrono::milliseconds;
using clock_type = std::chrono::steady_clock;

// How long a write may wait for the service to take bytes, and how long one
// that Ctrl-C cut into may go on to finish what it started.
constexpr auto write_timeout = std::chrono::seconds(30);
constexpr auto write_grace = std::chrono::seconds(1);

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

// "與 PTT 的連線中斷了（Connection reset by peer）": the system's own words last.
std::string lost(int error) {
  std::string message = "與 PTT 的連線中斷了（";
  return message.append(std::strerror(error)).append("）");
}

class tcp_transport final : public transport {
 public:
  explicit tcp_transport(int fd) : socket_(fd) {}

  void write(std::string_view data) override {
    if (broken_) throw bbs_error("與 PTT 的連線已經關閉");
    auto deadline = clock_type::now() + write_timeout;
    const std::size_t total = data.size();
    bool interrupted_meanwhile = false;
    while (!data.empty()) {
      const ssize_t n = ::send(socket_.get(), data.data(), data.size(), MSG_NOSIGNAL);
      if (n > 0) {
        data.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        bool ready = false;
        try {
          ready = wait_ready(socket_.get(), POLLOUT, deadline);
        } catch (const interrupted&) {
          if (data.size() == total) throw;  // nothing went out: the connection is as it was
          // Half a key sequence would leave the service in a state nobody knows:
          // the rest gets a moment to go out, then the connection is given up.
          if (interrupted_meanwhile) {
            broken_ = true;
            throw;
          }
          interrupted_meanwhile = true;
          deadline = std::min(deadline, clock_type::now() + write_grace);
          continue;
        }
        if (!ready) {
          broken_ = true;
          if (interrupted_meanwhile) throw interrupted();
          throw bbs_error("PTT 不再接收輸入；請檢查網路連線");
        }
        continue;
      }
      broken_ = true;
      throw bbs_error(lost(n < 0 ? errno : EPIPE));
    }
    if (interrupted_meanwhile) throw interrupted();
  }

  std::optional<std::string> read(milliseconds wait) override {
    if (broken_) throw bbs_error("與 PTT 的連線已經關閉");
    auto deadline = clock_type::now() + wait;
    for (;;) {
      if (!wait_ready(socket_.get(), POLLIN, deadline)) return std::nullopt;
      char buffer[16384];
      ssize_t n = ::recv(socket_.get(), buffer, sizeof buffer, 0);
      if (n > 0) return std::string(buffer, static_cast<std::size_t>(n));
      if (n == 0) {
        broken_ = true;
        throw bbs_error("PTT 關閉了連線");
      }
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      broken_ = true;
      throw bbs_error(lost(errno));
    }
  }

 private:
  socket_fd socket_;
  bool broken_ = false;
};

}  // namespace

std::unique_ptr<transport> connect_tcp(const std::string& host, std::uint16_t port, milliseconds timeout,
                                       const address_lookup& lookup) {
  const auto deadline = clock_type::now() + timeout;
  const std::vector<net_address> addresses = resolve(host, std::to_string(port), deadline, lookup);

  std::string last_error = std::string(host).append(":").append(std::to_string(port)).append(" 逾時沒有回應");
  bool timed_out = false;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const net_address& address = addresses[i];
    const auto now = clock_type::now();
    if (now >= deadline) {
      timed_out = true;
      break;
    }
    // An even share of the time left, so that an address that never answers
    // leaves time for the next; the last one gets all that is left.
    const auto attempt_deadline = now + (deadline - now) / static_cast<long>(addresses.size() - i);
    const int fd = ::socket(address.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      last_error = std::string("無法建立連線（").append(std::strerror(errno)).append("）");
      continue;
    }
    socket_fd owned(fd);
    if (::connect(fd, address.get(), address.length) != 0 && errno != EINPROGRESS) {
      last_error = address.text().append(" 無法連線（").append(std::strerror(errno)).append("）");
      continue;
    }
    if (!wait_ready(fd, POLLOUT, attempt_deadline)) {
      timed_out = true;
      last_error = address.text().append(" 逾時沒有回應");
      continue;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error != 0) {
      last_error = address.text().append(" 無法連線（").append(std::strerror(error)).append("）");
      continue;
    }
    // Keys go out as they are typed: a request sent while an earlier one is
    // unanswered must not wait for its acknowledgement (Nagle's algorithm,
    // which the peer's delayed acknowledgement makes a pause of up to 40 ms).
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return std::make_unique<tcp_transport>(owned.release());
  }
  // The address tried last and why; the caller names the service.
  if (timed_out) last_error.append("；請檢查網路連線後再試");
  throw bbs_error(last_error);
}
