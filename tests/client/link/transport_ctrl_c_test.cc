// Ctrl-C over each transport, against a service on 127.0.0.1 that the test
// scripts: during a wait for the service, and during a write that the service
// does not take.
//
// What the transports promise for a write: Ctrl-C before a byte went out
// leaves the connection as it was; once some went out, the rest get a grace
// second, and then either all of them went and the connection is kept, or it
// is given up. Never does the next write follow half a message.
//
// Both ends of each connection hold a few KiB at most (the client's send
// buffer and the service's receive buffer are shrunk), so that a write of
// megabytes cannot finish while the service does not read, whatever the
// machine's usual buffer sizes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "client/errors.h"
#include "client/link/tcp_transport.h"
#include "client/link/websocket_transport.h"
#include "tests/client/link/loopback_server.h"
#include "tests/client/link/wss_server.h"
#include "util/interrupt.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

constexpr int small_buffer = 4096;  // the kernel doubles it, and no longer grows it
// How long a wait for what surely comes may take: only a broken transport
// waits this long, however slow the machine.
constexpr auto hang_guard = 60s;

// The service's end of the connection, as its script sees it on the
// service's thread.
class service_side {
 public:
  explicit service_side(std::shared_future<void> test_done) : test_done_(std::move(test_done)) {}
  virtual ~service_side() = default;
  virtual int socket() = 0;
  // The next bytes (TCP) or message (WebSocket); none once the client ended
  // the connection.
  virtual std::optional<std::string> receive() = 0;
  virtual void send(std::string_view bytes) = 0;
  // Keeps the connection open, taking nothing, until the test is done with it.
  void hold() { test_done_.wait(); }

 private:
  std::shared_future<void> test_done_;
};

using service_script = std::function<void(service_side&)>;

// A service with a small receive buffer, its script running on a thread of
// its own, and the client's transport connected to it.
class service_end {
 public:
  virtual ~service_end() = default;
  virtual std::uint16_t port() const = 0;
  // Ends the client's connection and waits for the script to end; what went
  // wrong on the service's side, if anything.
  std::string finish() {
    client.reset();
    if (!done_) {
      done_ = true;
      test_done_.set_value();
      join();
    }
    return failure_;
  }

  std::unique_ptr<transport> client;

 protected:
  virtual void join() = 0;

  std::promise<void> test_done_;
  std::shared_future<void> on_test_done_ = test_done_.get_future().share();
  std::string failure_;

 private:
  bool done_ = false;
};

class tcp_side final : public service_side {
 public:
  tcp_side(int fd, std::shared_future<void> test_done) : service_side(std::move(test_done)), fd_(fd) {}
  int socket() override { return fd_; }
  std::optional<std::string> receive() override {
    char buffer[65536];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
  }
  void send(std::string_view bytes) override {
    if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("the service could not send");
  }

 private:
  int fd_;
};

class tcp_service final : public service_end {
 public:
  explicit tcp_service(service_script script) : server_(small_buffer) {
    client = connect_tcp("127.0.0.1", server_.port());
    server_.accept();
    thread_ = std::thread([this, script = std::move(script)] {
      tcp_side side(server_.peer(), on_test_done_);
      try {
        script(side);
      } catch (const std::exception& e) {
        failure_ = e.what();
      }
    });
  }
  ~tcp_service() override { finish(); }
  std::uint16_t port() const override { return server_.port(); }

 private:
  void join() override { thread_.join(); }

  loopback_server server_;
  std::thread thread_;
};

class websocket_side final : public service_side {
 public:
  websocket_side(server_stream& ws, std::shared_future<void> test_done)
      : service_side(std::move(test_done)), ws_(ws) {}
  int socket() override { return ws_.next_layer().next_layer().native_handle(); }
  std::optional<std::string> receive() override {
    beast::flat_buffer buffer;
    beast::error_code ended;
    ws_.read(buffer, ended);
    if (ended) return std::nullopt;
    return beast::buffers_to_string(buffer.data());
  }
  void send(std::string_view bytes) override {
    ws_.binary(true);
    ws_.write(asio::buffer(bytes.data(), bytes.size()));
  }

 private:
  server_stream& ws_;
};

class websocket_service final : public service_end {
 public:
  explicit websocket_service(service_script script)
      : server_(
            cert_,
            [this, script = std::move(script)](server_stream& ws) {
              websocket_side side(ws, on_test_done_);
              script(side);
            },
            small_buffer) {
    client = connect_websocket(options_for(server_, "127.0.0.1", cert_.cert_pem));
  }
  ~websocket_service() override { finish(); }
  std::uint16_t port() const override { return static_cast<std::uint16_t>(std::stoi(server_.port())); }

 private:
  void join() override {
    server_.finish();
    failure_ = server_.failure;
  }

  certificate cert_ = make_certificate("IP:127.0.0.1");
  wss_server server_;  // last: its thread uses the rest
};

struct transport_kind {
  const char* name;
  std::function<std::unique_ptr<service_end>(service_script)> start;
};

void PrintTo(const transport_kind& kind, std::ostream* out) { *out << kind.name; }

const transport_kind transport_kinds[] = {
    {"tcp", [](service_script script) { return std::make_unique<tcp_service>(std::move(script)); }},
    {"websocket", [](service_script script) { return std::make_unique<websocket_service>(std::move(script)); }},
};

class CtrlCInAWait : public ::testing::TestWithParam<transport_kind> {};

TEST_P(CtrlCInAWait, EndsItAndTheConnectionStaysUsable) {
  // Echoes one piece, sent after the Ctrl-C.
  auto service = GetParam().start([](service_side& side) {
    if (auto bytes = side.receive()) side.send(*bytes);
  });
  interrupt_catcher catcher;
  std::thread presser([] {
    std::this_thread::sleep_for(50ms);  // into the wait, or before it: either way it ends
    raise_interrupt();
  });
  // Without the interrupt this would wait a minute and return nothing.
  EXPECT_THROW(service->client->read(hang_guard), interrupted);
  presser.join();
  EXPECT_FALSE(interrupt_pending());
  // The connection is still usable afterwards (to log out).
  try {
    service->client->write("bye");
    EXPECT_EQ(service->client->read(hang_guard), "bye");
  } catch (const bbs_error& e) {
    ADD_FAILURE() << e.what();
  }
  EXPECT_EQ(service->finish(), "");
}

INSTANTIATE_TEST_SUITE_P(Transports, CtrlCInAWait, ::testing::ValuesIn(transport_kinds),
                         [](const auto& info) { return std::string(info.param.name); });

// The socket of this process on a connection with 127.0.0.1:`port`: the
// client's end (whose peer is that port), which the transport keeps to itself,
// or the service's end (accepted on that port).
int socket_on(std::uint16_t port, bool service_end) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_in own{}, peer{};
    socklen_t own_length = sizeof own, peer_length = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &own_length) != 0 || own.sin_family != AF_INET ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0)
      continue;
    if (ntohs(service_end ? own.sin_port : peer.sin_port) == port) return fd;
  }
  return -1;
}

int buffer_size(int fd, int option) {
  int size = 0;
  socklen_t length = sizeof size;
  return ::getsockopt(fd, SOL_SOCKET, option, &size, &length) == 0 ? size : -1;
}

// On the service's thread: waits for the first bytes of the client's write,
// presses Ctrl-C and waits until the transport has taken it.
void ctrl_c_once_the_write_is_under_way(int service_socket) {
  pollfd bytes{service_socket, POLLIN, 0};
  const bool under_way = ::poll(&bytes, 1, static_cast<int>(std::chrono::milliseconds(hang_guard).count())) == 1;
  raise_interrupt();  // also when the write never began, so that the test ends
  if (!under_way) throw std::runtime_error("no byte of the write arrived");
  for (const auto give_up = clock_type::now() + hang_guard; interrupt_pending(); std::this_thread::sleep_for(1ms))
    if (clock_type::now() > give_up) throw std::runtime_error("the transport never took the Ctrl-C");
}

// A message of megabytes, not all one byte, so that a prefix of it is telling.
std::string long_message() {
  std::string message(4 << 20, '\0');
  for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<char>('a' + i % 23);
  return message;
}

// Whether the service reads again once the transport has taken the Ctrl-C.
class CtrlCInAWrite : public ::testing::TestWithParam<std::tuple<transport_kind, bool>> {};

TEST_P(CtrlCInAWrite, EndsItAndNeverSendsMoreAfterHalfAMessage) {
  const auto& [kind, service_reads] = GetParam();
  interrupt_catcher catcher;
  std::string got;  // by the service
  auto service = kind.start([&got, reads = service_reads](service_side& side) {
    ctrl_c_once_the_write_is_under_way(side.socket());
    if (!reads) return side.hold();
    while (auto bytes = side.receive()) got += *bytes;
  });
  const int client_socket = socket_on(service->port(), false);
  const int service_socket = socket_on(service->port(), true);
  ASSERT_GE(client_socket, 0);
  ASSERT_GE(service_socket, 0);
  ASSERT_EQ(::setsockopt(client_socket, SOL_SOCKET, SO_SNDBUF, &small_buffer, sizeof small_buffer), 0);
  ASSERT_LE(buffer_size(client_socket, SO_SNDBUF), 4 * small_buffer);
  ASSERT_LE(buffer_size(service_socket, SO_RCVBUF), 4 * small_buffer);

  const std::string message = long_message();
  EXPECT_THROW(service->client->write(message), interrupted);
  EXPECT_FALSE(interrupt_pending());
  bool kept = true;
  try {
    service->client->write("q");
  } catch (const bbs_error&) {
    kept = false;
  }
  EXPECT_EQ(service->finish(), "");
  // Without a reader the rest cannot go out: the connection is given up. With
  // one, whether the rest went out within the grace second is the machine's.
  if (!service_reads) {
    EXPECT_FALSE(kept);
  }
  if (kept) {
    EXPECT_TRUE(got == message + "q") << "the connection was kept; the service got " << got.size() << " bytes";
  } else {
    EXPECT_TRUE(got.size() < message.size() && message.starts_with(got))
        << "the connection was given up; the service got " << got.size() << " bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, CtrlCInAWrite,
                         ::testing::Combine(::testing::ValuesIn(transport_kinds), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_service_reads_after_it" : "_service_never_reads");
                         });

}  // namespace
