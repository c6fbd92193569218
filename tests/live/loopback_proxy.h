// A TCP proxy on 127.0.0.1 for tests: a client connects to port(), and the
// proxy passes the bytes both ways between it and the server, which the test
// can then bend: rewrite what the client sends, cut the connection at a chosen
// byte or text, stall it, or slow it down. Runs on a thread of its own; every
// call may come at any time, from the test's thread.
//
// A cut delivers every byte up to its point, then closes both sides, as a link
// that drops would. Cuts fire once, on whichever connection reaches them first;
// later connections pass freely, so a client may reconnect.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class loopback_proxy {
 public:
  enum class direction { to_server, to_client };

  // Listens on a free port; every connection goes on to 127.0.0.1:server_port.
  explicit loopback_proxy(std::uint16_t server_port);
  ~loopback_proxy();
  loopback_proxy(const loopback_proxy&) = delete;
  loopback_proxy& operator=(const loopback_proxy&) = delete;

  std::uint16_t port() const { return port_; }

  // Replaces each piece of bytes that a client sends, as it comes, before it
  // goes on (and before cuts see it). Empty: bytes pass unchanged.
  void rewrite_to_server(std::function<std::string(std::string_view)> rewrite);
  // Cuts once `bytes` more bytes have gone `way`.
  void cut_after(direction way, std::uint64_t bytes);
  // Cuts right after `text` (bytes as they travel) has gone `way`; with
  // `after`, only once that has gone the other way (a text that many screens
  // show, cut after a given key).
  void cut_at(direction way, std::string text, std::string after = {});
  // Cuts every open connection now; returns once they are closed, so that a
  // connection made after it is never cut by it.
  void cut_now();
  // While stalled nothing passes, either way, and nothing is closed; what
  // arrives meanwhile passes when the stall ends.
  void stall(bool on);
  // Each piece of bytes going `way` is passed on this much after it came.
  void delay(direction way, std::chrono::milliseconds by);

  // Connections accepted, and cuts made, so far; connections open now.
  int connections() const { return connections_; }
  int cuts() const { return cuts_; }
  int open_connections() const { return open_; }

 private:
  struct state;
  void run();

  std::unique_ptr<state> state_;
  std::uint16_t port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<int> cuts_{0};
  std::atomic<int> open_{0};
};
