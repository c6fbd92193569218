// Finding the addresses of a host, within a deadline and cut short by Ctrl-C.
// The system's lookup cannot be stopped once started, so it runs on a thread of
// its own, which is left to finish by itself when the wait ends first.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct sockaddr;

struct net_address {
  // A socket address of the system's (a sockaddr_in or sockaddr_in6), of
  // `length` bytes.
  alignas(8) std::array<unsigned char, 128> storage{};
  std::size_t length = 0;

  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(storage.data()); }
  // "127.0.0.1:23", "[::1]:443"
  std::string text() const;
};

// Makes the system's network ready for its first call (Windows: starts
// Winsock, once for the process); every call of it comes after.
void start_sockets();

// A blocking lookup; throws bbs_error when the host cannot be found.
using address_lookup = std::function<std::vector<net_address>(const std::string& host, const std::string& port)>;

// The system's own lookup (getaddrinfo), for TCP. A numeric host is not looked
// up anywhere.
std::vector<net_address> system_lookup(const std::string& host, const std::string& port);

// The addresses of `host`, in the lookup's order. Throws bbs_error when the
// lookup fails or `deadline` passes first, and `interrupted` on Ctrl-C.
std::vector<net_address> resolve(const std::string& host, const std::string& port,
                                 std::chrono::steady_clock::time_point deadline,
                                 const address_lookup& lookup = system_lookup);

// Runs `work` on a thread of its own, left to finish by itself, which Ctrl-C
// never lands on (POSIX: every signal blocked), so that it reaches the thread
// that waits.
void start_lookup_thread(std::function<void()> work);
