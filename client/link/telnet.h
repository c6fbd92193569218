// The telnet layer (RFC 854/855): takes the server's raw bytes apart into data
// and commands, and answers option negotiation the way the service expects from a
// VT100 of 80x24 (TTYPE, RFC 1091; NAWS, RFC 1073; ECHO, RFC 857; SGA, RFC 858;
// BINARY, RFC 856). Any other option is refused.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/secret.h"

namespace telnet_byte {
inline constexpr unsigned char se = 240, nop = 241, sb = 250, will = 251, wont = 252, do_ = 253, dont = 254, iac = 255;
inline constexpr unsigned char binary = 0, echo = 1, sga = 3, ttype = 24, naws = 31;
inline constexpr unsigned char ttype_is = 0, ttype_send = 1;
}  // namespace telnet_byte

class telnet {
 public:
  // Appends the data bytes of `in` to `data` and the answers owed to the server to
  // `reply`. A command split across calls is carried over.
  void receive(std::string_view in, std::string& data, std::string& reply);

 private:
  enum class state : std::uint8_t { data, iac, option, sb, sb_iac };

  void command(unsigned char byte);
  void negotiate(unsigned char verb, unsigned char option, std::string& reply);
  void subnegotiation(std::string& reply);

  // Longest subnegotiation kept; the rest is dropped (only TTYPE SEND matters).
  static constexpr std::size_t max_sb = 64;

  state state_ = state::data;
  unsigned char verb_ = 0;
  std::string sb_;
  std::bitset<256> we_do_;     // options enabled on our side
  std::bitset<256> they_do_;   // options enabled on the server's side
};

// Doubles every 0xFF so that data reaches the server as data.
std::string telnet_escape(std::string_view data);
// The same, appended to `out`, for keys that may be a password.
void telnet_escape(std::string_view data, secret_text& out);

// Appends `count` telnet NOPs (RFC 854), which change nothing.
void telnet_nops(std::size_t count, secret_text& out);
