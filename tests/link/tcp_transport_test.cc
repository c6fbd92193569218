/*
 * Runs the TCP transport against a socket server on the loopback address: bytes both ways, a
 * closed peer, a refused connection and an interrupted wait. Client and server mostly share one
 * thread, which works because the kernel completes a connection to a listening socket before
 * accept() is called. Each test that exchanges data therefore connects first, then accepts, and
 * only then sends or receives.
 */
#include "client/link/tcp_transport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "client/errors.h"
#include "client/interrupt.h"

namespace {

using namespace std::chrono_literals;

// A listening socket on 127.0.0.1 that the test drives by hand.
class loopback_server {
 public:
  loopback_server() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero here, so bind picks a free one; getsockname writes it back into
    // `address`.
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
  }
  ~loopback_server() {
    hang_up();
    ::close(listener_);
  }
  std::uint16_t port() const { return port_; }
  void accept() { peer_ = ::accept(listener_, nullptr, nullptr); }
  void send(std::string_view data) { ASSERT_EQ(::send(peer_, data.data(), data.size(), 0), ssize_t(data.size())); }
  // One recv may bring only part of the data, so this loops until `count` bytes are in; if the
  // peer closes or recv fails, the result is shorter.
  std::string receive(std::size_t count) {
    std::string data(count, '\0');
    std::size_t got = 0;
    while (got < count) {
      ssize_t n = ::recv(peer_, data.data() + got, count - got, 0);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    data.resize(got);
    return data;
  }
  void hang_up() {
    if (peer_ >= 0) ::close(peer_);
    // Forgetting the descriptor keeps the destructor from closing it a second time.
    peer_ = -1;
  }

 private:
  int listener_ = -1;
  int peer_ = -1;
  std::uint16_t port_ = 0;
};

TEST(TcpTransport, CarriesBytesBothWaysAndReportsTheEnd) {
  loopback_server server;
  auto connection = connect_tcp("127.0.0.1", server.port());
  server.accept();
  connection->write(std::string("tester\r\xff\xff", 9));
  EXPECT_EQ(server.receive(9), std::string("tester\r\xff\xff", 9));
  server.send("\xff\xfd\x18welcome");
  EXPECT_EQ(connection->read(5s), "\xff\xfd\x18welcome");
  EXPECT_EQ(connection->read(10ms), std::nullopt);  // a quiet wait is not a failure
  server.hang_up();
  EXPECT_THROW(connection->read(5s), bbs_error);
}

TEST(TcpTransport, RefusedConnectionIsAFailure) {
  std::uint16_t port;
  {
    loopback_server closed;
    // The port outlives its listener: after this block nothing listens there, so connecting is
    // refused.
    port = closed.port();
  }
  try {
    connect_tcp("127.0.0.1", port);
    FAIL() << "expected a refusal";
  } catch (const bbs_error& e) {
    EXPECT_NE(std::string(e.what()).find("127.0.0.1:" + std::to_string(port)), std::string::npos) << e.what();
  }
}

TEST(TcpTransport, CtrlCEndsAWait) {
  loopback_server server;
  auto connection = connect_tcp("127.0.0.1", server.port());
  server.accept();
  // In place before the thread starts, so the interrupt cannot come ahead of it.
  sigint_catcher catcher;
  std::thread presser([] {
    std::this_thread::sleep_for(50ms);
    raise_interrupt();
  });
  // Without the interrupt this would wait a minute and return nothing.
  EXPECT_THROW(connection->read(60s), interrupted);
  presser.join();
  EXPECT_FALSE(interrupt_pending());
  // The connection is still usable afterwards (to log out).
  server.send("bye");
  EXPECT_EQ(connection->read(5s), "bye");
}

}  // namespace
