#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>

#include "client/link/tcp_socket.h"

namespace {

// The socket's network events set an event object, which a wait watches beside
// Ctrl-C. Whether the socket is ready is asked of select() each time, so that
// no event recorded earlier is lost: Winsock signals readiness once, until the
// call that uses it.
class windows_socket final : public tcp_socket {
 public:
  windows_socket(SOCKET socket, WSAEVENT event) : socket_(socket), event_(event) {}
  ~windows_socket() override {
    closesocket(socket_);
    WSACloseEvent(event_);
  }
  windows_socket(const windows_socket&) = delete;
  windows_socket& operator=(const windows_socket&) = delete;

  int connect_result() override {
    int error = 0;
    int length = sizeof error;
    if (getsockopt(socket_, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0)
      return WSAGetLastError();
    return error;
  }

  void send_at_once() override {
    const BOOL on = TRUE;
    setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  }

  transfer send(std::string_view data) override {
    const int size = static_cast<int>(std::min<std::size_t>(data.size(), INT_MAX));
    const int n = ::send(socket_, data.data(), size, 0);
    if (n != SOCKET_ERROR) return {static_cast<std::size_t>(n), n == 0, 0};
    const int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) return {0, true, 0};
    return {0, false, error};
  }

  transfer receive(char* buffer, std::size_t size) override {
    const int n = ::recv(socket_, buffer, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
    if (n != SOCKET_ERROR) return {static_cast<std::size_t>(n), false, 0};
    const int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) return {0, true, 0};
    return {0, false, error};
  }

  bool wait(ready_for what, int timeout_ms) override {
    if (ready_now(what)) return true;
    const bool signalled = wait_ready(reinterpret_cast<wait_object>(event_), what, timeout_ms);
    WSANETWORKEVENTS happened;
    WSAEnumNetworkEvents(socket_, event_, &happened);  // resets the event for the next wait
    return signalled && ready_now(what);
  }

 private:
  // Ready for input when there are bytes, the end or an error to read; for
  // output when there is room, or a connection attempt has ended either way.
  bool ready_now(ready_for what) const {
    fd_set ready, failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(socket_, &ready);
    FD_SET(socket_, &failed);
    timeval now{0, 0};
    const int n = select(0, what == ready_for::input ? &ready : nullptr, what == ready_for::output ? &ready : nullptr,
                         &failed, &now);
    return n != 0;  // an error of select() is one for the caller's next call to find
  }

  SOCKET socket_;
  WSAEVENT event_;
};

}  // namespace

std::unique_ptr<tcp_socket> tcp_socket::connect(const net_address& address, int& error) {
  start_sockets();
  // Not inherited by a process the tool might start.
  const SOCKET s = WSASocketW(address.get()->sa_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED |
                                                                                             WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) {
    error = WSAGetLastError();
    return nullptr;
  }
  const WSAEVENT event = WSACreateEvent();
  if (event == WSA_INVALID_EVENT) {
    error = WSAGetLastError();
    closesocket(s);
    return nullptr;
  }
  auto socket = std::make_unique<windows_socket>(s, event);
  // Also makes the socket non-blocking.
  if (WSAEventSelect(s, event, FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE) != 0) {
    error = WSAGetLastError();
    return nullptr;
  }
  if (::connect(s, address.get(), static_cast<int>(address.length)) != 0 && WSAGetLastError() != WSAEWOULDBLOCK) {
    error = WSAGetLastError();
    return nullptr;
  }
  return socket;
}
