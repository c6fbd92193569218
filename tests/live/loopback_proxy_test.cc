// The test proxy against a small echo server: bytes pass both ways, and the
// rewrite, the cuts, the stall and the delay do what they say.
#include "tests/live/loopback_proxy.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "client/errors.h"
#include "client/link/tcp_transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using std::chrono::milliseconds;
using direction = loopback_proxy::direction;
using clock_type = std::chrono::steady_clock;

// How long a wait for what surely comes may take: only a broken proxy makes
// a test wait this long, however slow the machine.
constexpr auto hang_guard = std::chrono::minutes(1);

// Echoes the bytes of every connection, one connection at a time.
class echo_server {
 public:
  echo_server() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 8);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        char buffer[4096];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
          {
            std::lock_guard lock(mutex_);
            received_.append(buffer, static_cast<std::size_t>(n));
          }
          ::send(fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL);
        }
        ::close(fd);
      }
    });
  }
  ~echo_server() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  std::uint16_t port() const { return port_; }
  // Everything received over all connections, once `size` bytes came (or,
  // when they never come, after the hang guard).
  std::string received(std::size_t size) {
    for (const auto give_up = clock_type::now() + hang_guard; clock_type::now() < give_up;) {
      {
        std::lock_guard lock(mutex_);
        if (received_.size() >= size) return received_;
      }
      std::this_thread::sleep_for(milliseconds(20));
    }
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  int listener_;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::string received_;
  std::thread thread_;
};

struct received {
  std::string bytes;
  bool closed = false;
  std::string why;  // what the closing said
};

// Reads until `size` bytes came, the proxy closed, or `wait` passed.
received read_up_to(transport& link, std::size_t size, milliseconds wait = hang_guard) {
  received got;
  auto end = clock_type::now() + wait;
  try {
    while (got.bytes.size() < size && clock_type::now() < end)
      if (auto bytes = link.read(milliseconds(20))) got.bytes += *bytes;
  } catch (const bbs_error& e) {
    got.closed = true;
    got.why = e.what();
  }
  return got;
}

// Reads until the proxy closes; what came before.
received read_to_close(transport& link) { return read_up_to(link, SIZE_MAX); }

TEST(loopback_proxy, passes_bytes_both_ways_and_rewrites_what_the_client_sends) {
  echo_server server;
  loopback_proxy proxy(server.port());
  auto link = connect_tcp("127.0.0.1", proxy.port());
  link->write("hello");
  EXPECT_EQ(read_up_to(*link, 5).bytes, "hello");
  proxy.rewrite_to_server([](std::string_view bytes) {
    std::string out(bytes);
    if (auto comma = out.find(",\r"); comma != std::string::npos) out.erase(comma, 1);
    return out;
  });
  link->write("tester,\r");
  EXPECT_EQ(read_up_to(*link, 7).bytes, "tester\r");
  EXPECT_EQ(proxy.connections(), 1);
}

TEST(loopback_proxy, cuts_after_a_count_of_bytes_or_at_a_text_once) {
  struct cut_case {
    const char* name;
    std::function<void(loopback_proxy&)> arm;
    std::string sent, server_got, client_got;
  };
  const std::vector<cut_case> cases = {
      // Closed before the server's echo of what it got could come back.
      {"to server after 4 bytes", [](loopback_proxy& p) { p.cut_after(direction::to_server, 4); }, "abcdefgh",
       "abcd", ""},
      {"to client after 6 bytes", [](loopback_proxy& p) { p.cut_after(direction::to_client, 6); }, "abcdefgh",
       "abcdefgh", "abcdef"},
      {"to server at a text", [](loopback_proxy& p) { p.cut_at(direction::to_server, "cd"); }, "abcdefgh", "abcd",
       ""},
      {"to client at a text", [](loopback_proxy& p) { p.cut_at(direction::to_client, "fg"); }, "abcdefgh",
       "abcdefgh", "abcdefg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    echo_server server;
    loopback_proxy proxy(server.port());
    c.arm(proxy);
    auto link = connect_tcp("127.0.0.1", proxy.port());
    link->write(c.sent);
    received got = read_to_close(*link);
    EXPECT_EQ(got.bytes, c.client_got);
    EXPECT_TRUE(got.closed);
    EXPECT_EQ(server.received(c.server_got.size()), c.server_got);
    EXPECT_EQ(proxy.cuts(), 1);
    // The cut fired once: a new connection passes everything.
    auto again = connect_tcp("127.0.0.1", proxy.port());
    again->write(c.sent);
    EXPECT_EQ(read_up_to(*again, c.sent.size()).bytes, c.sent);
    EXPECT_EQ(server.received(c.server_got.size() + c.sent.size()), c.server_got + c.sent);
    EXPECT_EQ(proxy.connections(), 2);
  }
}

TEST(loopback_proxy, a_reset_resets_and_a_stall_passes_nothing_more_until_the_client_closes) {
  echo_server server;
  loopback_proxy proxy(server.port());
  proxy.add_fault({direction::to_server, 3, {}, {}, 1, loopback_proxy::failure::reset});
  auto reset = connect_tcp("127.0.0.1", proxy.port());
  reset->write("abcdef");
  received got = read_to_close(*reset);
  EXPECT_TRUE(got.closed);
  EXPECT_NE(got.why.find("reset"), std::string::npos) << got.why;
  EXPECT_EQ(server.received(3), "abc");

  proxy.add_fault({direction::to_client, 2, {}, {}, 1, loopback_proxy::failure::stall});
  auto stalled = connect_tcp("127.0.0.1", proxy.port());
  stalled->write("ghij");
  got = read_up_to(*stalled, 3, milliseconds(300));
  EXPECT_EQ(got.bytes, "gh");
  EXPECT_FALSE(got.closed);
  stalled->write("kl");  // taken, and dropped
  EXPECT_EQ(read_up_to(*stalled, 1, milliseconds(300)).bytes, "");
  // The client gives up: the server's side is closed too, so the server
  // (one connection at a time) takes the next.
  stalled.reset();
  auto next = connect_tcp("127.0.0.1", proxy.port());
  next->write("mn");
  EXPECT_EQ(read_up_to(*next, 2).bytes, "mn");
  EXPECT_EQ(server.received(9), "abcghijmn");
  ASSERT_EQ(proxy.fired().size(), 2u);
  EXPECT_EQ(proxy.fired()[1].kind, loopback_proxy::failure::stall);
  EXPECT_EQ(proxy.fired()[1].connection, 2);
}

// A count of bytes runs on over the connections that follow; a fault can wait
// for a later connection.
TEST(loopback_proxy, faults_count_over_connections_and_can_wait_for_a_later_one) {
  echo_server server;
  loopback_proxy proxy(server.port());
  proxy.cut_after(direction::to_client, 5);
  proxy.add_fault({direction::to_client, std::nullopt, "x", {}, 3, loopback_proxy::failure::close});
  auto first = connect_tcp("127.0.0.1", proxy.port());
  first->write("xyz");
  EXPECT_EQ(read_up_to(*first, 3).bytes, "xyz");
  first.reset();
  auto second = connect_tcp("127.0.0.1", proxy.port());
  second->write("xyz");
  received got = read_to_close(*second);
  EXPECT_EQ(got.bytes, "xy");
  EXPECT_TRUE(got.closed);
  second.reset();
  auto third = connect_tcp("127.0.0.1", proxy.port());
  third->write("axb");
  got = read_to_close(*third);
  EXPECT_EQ(got.bytes, "ax");
  EXPECT_TRUE(got.closed);
  EXPECT_EQ(proxy.cuts(), 2);
  EXPECT_EQ(proxy.bytes_passed(direction::to_client), 3u + 2u + 2u);
}

TEST(loopback_proxy, finds_a_text_split_between_two_pieces) {
  echo_server server;
  loopback_proxy proxy(server.port());
  proxy.cut_at(direction::to_server, "SPLIT");
  auto link = connect_tcp("127.0.0.1", proxy.port());
  link->write("one SP");
  EXPECT_EQ(read_up_to(*link, 6).bytes, "one SP");
  link->write("LIT two");
  received got = read_to_close(*link);
  EXPECT_EQ(got.bytes, "");  // closed before the echo of "LIT" could come
  EXPECT_TRUE(got.closed);
}

// A text that comes often is cut at only once another has gone the other way.
TEST(loopback_proxy, a_cut_at_a_text_waits_for_its_trigger) {
  echo_server server;
  loopback_proxy proxy(server.port());
  proxy.cut_at(direction::to_client, "ok", "save");
  auto link = connect_tcp("127.0.0.1", proxy.port());
  link->write("ok-");
  EXPECT_EQ(read_up_to(*link, 3).bytes, "ok-");
  link->write("sa");
  EXPECT_EQ(read_up_to(*link, 2).bytes, "sa");
  link->write("ve-ok-more");
  received got = read_to_close(*link);
  EXPECT_EQ(got.bytes, "ve-ok");
  EXPECT_TRUE(got.closed);
  EXPECT_EQ(proxy.cuts(), 1);
}

TEST(loopback_proxy, cut_now_closes_every_connection) {
  echo_server server;
  loopback_proxy proxy(server.port());
  auto link = connect_tcp("127.0.0.1", proxy.port());
  link->write("x");
  EXPECT_EQ(read_up_to(*link, 1).bytes, "x");
  proxy.cut_now();
  EXPECT_TRUE(read_to_close(*link).closed);
  EXPECT_EQ(proxy.cuts(), 1);
}

TEST(loopback_proxy, a_stall_holds_bytes_without_closing_and_a_delay_slows_them) {
  echo_server server;
  loopback_proxy proxy(server.port());
  auto link = connect_tcp("127.0.0.1", proxy.port());
  proxy.stall(true);
  link->write("held");
  received during = read_up_to(*link, 1, milliseconds(300));
  EXPECT_EQ(during.bytes, "");
  EXPECT_FALSE(during.closed);
  proxy.stall(false);
  EXPECT_EQ(read_up_to(*link, 4).bytes, "held");

  // Nothing before the delay is over: the echo comes back at least that long
  // after it was sent (a slow machine only makes it later).
  proxy.delay(direction::to_client, milliseconds(300));
  const auto sent = clock_type::now();
  link->write("late");
  EXPECT_EQ(read_up_to(*link, 4).bytes, "late");
  EXPECT_GE(clock_type::now() - sent, milliseconds(300));
}

}  // namespace
