#include "client/link/tcp_transport.h"

#include <algorithm>

#include "client/errors.h"
#include "client/link/tcp_socket.h"
#include "client/system_text.h"
#include "util/interrupt.h"

namespace {

using std::chrono::milliseconds;
using clock_type = std::chrono::steady_clock;

// How long a write may wait for the service to take bytes, and how long one
// that Ctrl-C cut into may go on to finish what it started.
constexpr auto write_timeout = std::chrono::seconds(30);
constexpr auto write_grace = std::chrono::seconds(1);

int remaining_ms(clock_type::time_point deadline) {
  auto left = std::chrono::duration_cast<milliseconds>(deadline - clock_type::now()).count();
  return left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Waits until `socket` is ready for `what`, the deadline passes (false) or
// Ctrl-C (throws `interrupted`).
bool wait_ready(tcp_socket& socket, ready_for what, clock_type::time_point deadline) {
  for (;;) {
    if (socket.wait(what, remaining_ms(deadline))) return true;
    if (clock_type::now() >= deadline) return false;
  }
}

// "與 PTT 的連線中斷了（Connection reset by peer）": the system's own words last.
std::string lost(int error) {
  std::string message = "與 PTT 的連線中斷了（";
  return message.append(system_error_text(error)).append("）");
}

class tcp_transport final : public transport {
 public:
  explicit tcp_transport(std::unique_ptr<tcp_socket> socket) : socket_(std::move(socket)) {}

  void write(std::string_view data) override {
    if (broken_) throw bbs_error("與 PTT 的連線已經關閉");
    auto deadline = clock_type::now() + write_timeout;
    const std::size_t total = data.size();
    bool interrupted_meanwhile = false;
    while (!data.empty()) {
      const tcp_socket::transfer sent = socket_->send(data);
      if (sent.bytes > 0) {
        data.remove_prefix(sent.bytes);
        continue;
      }
      if (sent.would_block) {
        bool ready = false;
        try {
          ready = wait_ready(*socket_, ready_for::output, deadline);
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
      throw bbs_error(lost(sent.error));
    }
    if (interrupted_meanwhile) throw interrupted();
  }

  std::optional<std::string> read(milliseconds wait) override {
    if (broken_) throw bbs_error("與 PTT 的連線已經關閉");
    auto deadline = clock_type::now() + wait;
    for (;;) {
      if (!wait_ready(*socket_, ready_for::input, deadline)) return std::nullopt;
      char buffer[16384];
      const tcp_socket::transfer got = socket_->receive(buffer, sizeof buffer);
      if (got.bytes > 0) return std::string(buffer, got.bytes);
      if (got.would_block) continue;
      broken_ = true;
      if (got.error == 0) throw bbs_error("PTT 關閉了連線");
      throw bbs_error(lost(got.error));
    }
  }

 private:
  std::unique_ptr<tcp_socket> socket_;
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
    int error = 0;
    std::unique_ptr<tcp_socket> socket = tcp_socket::connect(address, error);
    if (!socket) {
      last_error = address.text().append(" 無法連線（").append(system_error_text(error)).append("）");
      continue;
    }
    if (!wait_ready(*socket, ready_for::output, attempt_deadline)) {
      timed_out = true;
      last_error = address.text().append(" 逾時沒有回應");
      continue;
    }
    if (int failure = socket->connect_result(); failure != 0) {
      last_error = address.text().append(" 無法連線（").append(system_error_text(failure)).append("）");
      continue;
    }
    // Keys go out as they are typed: a request sent while an earlier one is
    // unanswered must not wait for its acknowledgement (Nagle's algorithm,
    // which the peer's delayed acknowledgement makes a pause of up to 40 ms).
    socket->send_at_once();
    return std::make_unique<tcp_transport>(std::move(socket));
  }
  // The address tried last and why; the caller names the service.
  if (timed_out) last_error.append("；請檢查網路連線後再試");
  throw bbs_error(last_error);
}
