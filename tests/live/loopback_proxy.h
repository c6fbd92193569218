// A TCP proxy on 127.0.0.1 for tests: a client connects to port(), and the
// proxy passes the bytes both ways between it and the server, which the test
// can then bend: rewrite what the client sends, make the connection fail at a
// chosen byte or text (closed, reset, or gone dead), stall it, or slow it
// down. Runs on a thread of its own; every call may come at any time, from
// the test's thread.
//
// A fault lets every byte up to its point pass, then fails the connection.
// Each fires once, on the first connection that reaches it; later
// connections pass freely, so a client may reconnect.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class loopback_proxy {
 public:
  enum class direction { to_server, to_client };

  // What a fault does to the connection it falls on.
  enum class failure {
    close,  // both sides closed, as a link that drops
    reset,  // both sides reset (RST), as a peer that crashed or a middlebox
    // Nothing more passes, either way, and nothing is closed: a NAT that
    // forgot the connection, a network gone. Once one side closes, the
    // proxy closes the other.
    stall,
  };

  // Where a fault falls: after `bytes` more bytes have gone `way`, counted
  // over the connections it may fall on from when it was added; or else right
  // after `text` (bytes as they travel) has gone `way`. With `after`, counting
  // or looking starts once that has gone the other way (a text that many
  // screens show, after a given key). Only connection `from_connection`
  // (1 for the first accepted) and later ones count.
  struct fault {
    direction way = direction::to_client;
    std::optional<std::uint64_t> bytes;
    std::string text;
    std::string after;
    int from_connection = 1;
    failure kind = failure::close;
  };

  // A fault that fired.
  struct fired_fault {
    failure kind;
    direction way;
    int connection;  // 1 for the first accepted
    std::chrono::steady_clock::time_point at;
  };

  // Listens on a free port; every connection goes on to 127.0.0.1:server_port.
  explicit loopback_proxy(std::uint16_t server_port);
  ~loopback_proxy();
  loopback_proxy(const loopback_proxy&) = delete;
  loopback_proxy& operator=(const loopback_proxy&) = delete;

  std::uint16_t port() const { return port_; }

  // Replaces each piece of bytes that a client sends, as it comes, before it
  // goes on (and before cuts see it). Empty: bytes pass unchanged.
  void rewrite_to_server(std::function<std::string(std::string_view)> rewrite);
  void add_fault(fault point);
  // Closes once `bytes` more bytes have gone `way`.
  void cut_after(direction way, std::uint64_t bytes) { add_fault({way, bytes, {}, {}, 1, failure::close}); }
  // Closes right after `text` (bytes as they travel) has gone `way`; with
  // `after`, only once that has gone the other way (a text that many screens
  // show, cut after a given key).
  void cut_at(direction way, std::string text, std::string after = {}) {
    add_fault({way, std::nullopt, std::move(text), std::move(after), 1, failure::close});
  }
  // Closes every open connection now; returns once they are closed, so that a
  // connection made after it is never cut by it.
  void cut_now();
  // While stalled nothing passes, either way, and nothing is closed; what
  // arrives meanwhile passes when the stall ends.
  void stall(bool on);
  // Each piece of bytes going `way` is passed on this much after it came.
  void delay(direction way, std::chrono::milliseconds by);

  // Connections accepted, and faults fired (cut_now included), so far;
  // connections open now.
  int connections() const { return connections_; }
  int cuts() const { return cuts_; }
  int open_connections() const { return open_; }
  // The faults fired so far, in order.
  std::vector<fired_fault> fired() const;
  // Bytes passed `way` so far, over all connections.
  std::uint64_t bytes_passed(direction way) const;

 private:
  struct state;
  void run();

  std::unique_ptr<state> state_;
  std::uint16_t port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<int> cuts_{0};
  std::atomic<int> open_{0};
};
