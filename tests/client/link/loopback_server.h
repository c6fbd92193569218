// Ports of 127.0.0.1 for tests: a listening socket that the test drives by
// hand, and a port that refuses every connection.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// Binds `fd` to a free port of 127.0.0.1 and returns that port; false when
// it cannot.
inline bool bind_to_loopback(int fd, std::uint16_t& port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return false;
  port = ntohs(address.sin_port);
  return true;
}

// Accepts one connection, and sends, receives and hangs up when told.
class loopback_server {
 public:
  // With `receive_buffer`, the accepted connection's receive buffer is that
  // small (and the window it offers), set before listening so that the
  // connection takes it from the start.
  explicit loopback_server(int receive_buffer = 0) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receive_buffer > 0 &&
        ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer) != 0)
      throw std::runtime_error("cannot set a receive buffer size");
    if (!bind_to_loopback(listener_, port_) || ::listen(listener_, 1) != 0)
      throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  ~loopback_server() {
    hang_up();
    ::close(listener_);
  }
  loopback_server(const loopback_server&) = delete;
  loopback_server& operator=(const loopback_server&) = delete;

  std::uint16_t port() const { return port_; }
  // The accepted connection's socket.
  int peer() const { return peer_; }
  void accept() { peer_ = ::accept(listener_, nullptr, nullptr); }
  void send(std::string_view data) { ASSERT_EQ(::send(peer_, data.data(), data.size(), 0), ssize_t(data.size())); }
  // Up to `count` bytes: fewer when the client ends the connection first.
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
  // Everything until the client ends the connection.
  std::string receive_all() {
    std::string data;
    char buffer[65536];
    for (ssize_t n; (n = ::recv(peer_, buffer, sizeof buffer, 0)) > 0;) data.append(buffer, static_cast<std::size_t>(n));
    return data;
  }
  void hang_up() {
    if (peer_ >= 0) ::close(peer_);
    peer_ = -1;
  }

 private:
  int listener_ = -1;
  int peer_ = -1;
  std::uint16_t port_ = 0;
};

// A port of 127.0.0.1 that refuses connections for as long as this lives: it
// is bound and never listens, so that no other program can take it meanwhile
// (as one could a port that was free a moment ago).
class refusing_port {
 public:
  refusing_port() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (!bind_to_loopback(fd_, port_)) throw std::runtime_error("cannot bind a port of 127.0.0.1");
  }
  ~refusing_port() { ::close(fd_); }
  refusing_port(const refusing_port&) = delete;
  refusing_port& operator=(const refusing_port&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};
