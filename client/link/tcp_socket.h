// A non-blocking TCP socket of the system's, for the telnet transport: the
// calls it makes, with their errors as the system's codes (errno on POSIX,
// WSAGetLastError on Windows). Its waits end on Ctrl-C, as wait_ready's do.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "client/link/resolve.h"
#include "util/interrupt.h"

class tcp_socket {
 public:
  // What a send or a receive did: bytes moved, or nothing yet (would_block),
  // or the error that ended it; a receive of nothing else is the end of the
  // stream.
  struct transfer {
    std::size_t bytes = 0;
    bool would_block = false;
    int error = 0;
  };

  // A socket for `address`'s family, connecting to it: none, with the error in
  // `error`, when the socket cannot be made or the connection failed at once.
  static std::unique_ptr<tcp_socket> connect(const net_address& address, int& error);
  virtual ~tcp_socket() = default;

  // Once ready for output after connect(): 0 when the connection is made, or
  // its error.
  virtual int connect_result() = 0;
  // Keys go out as they are typed (no Nagle's algorithm).
  virtual void send_at_once() = 0;
  virtual transfer send(std::string_view data) = 0;
  virtual transfer receive(char* buffer, std::size_t size) = 0;
  // One wait until the socket is ready for `what`: as wait_ready.
  virtual bool wait(ready_for what, int timeout_ms) = 0;
};
