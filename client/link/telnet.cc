/*
 * Takes telnet commands out of a byte stream and builds the answers to them. receive() runs a
 * state machine whose state, pending verb and subnegotiation buffer live in the object, so the
 * input may be cut at any byte. command() chooses what the next byte means, while negotiate() and
 * subnegotiation() append answers to a string that the caller has to send. The escape functions
 * serve the other direction, where a data byte of 255 must not look like a command.
 */
#include "client/link/telnet.h"

using namespace telnet_byte;

namespace {

constexpr char terminal_type[] = "VT100";
constexpr int columns = 80, rows = 24;

void send3(std::string& out, unsigned char verb, unsigned char option) {
  out += static_cast<char>(iac);
  out += static_cast<char>(verb);
  out += static_cast<char>(option);
}

void send_sb(std::string& out, unsigned char option, std::string_view payload) {
  out += static_cast<char>(iac);
  out += static_cast<char>(sb);
  out += static_cast<char>(option);
  // A 255 in the payload has to be doubled, or the receiver would read it as the start of a
  // command.
  out += telnet_escape(payload);
  out += static_cast<char>(iac);
  out += static_cast<char>(se);
}

bool we_accept(unsigned char option) { return option == ttype || option == naws || option == binary; }
bool they_may(unsigned char option) { return option == echo || option == sga || option == binary; }

}  // namespace

void telnet::receive(std::string_view in, std::string& data, std::string& reply) {
  std::size_t i = 0;
  while (i < in.size()) {
    auto byte = static_cast<unsigned char>(in[i]);
    switch (state_) {
      case state::data: {
        // Copy the run up to the next IAC in one go: most bytes are plain data.
        std::size_t end = in.find(static_cast<char>(iac), i);
        if (end == std::string_view::npos) end = in.size();
        data.append(in.substr(i, end - i));
        i = end;
        if (i < in.size()) {
          state_ = state::iac;
          ++i;
        }
        // Skips the ++i below: `i` already stands on the first byte not yet looked at.
        continue;
      }
      case state::iac:
        command(byte);
        // command() has moved the state on if more bytes belong to the command. If not, it was
        // complete, as IAC NOP is, and data follows.
        if (state_ == state::iac) state_ = state::data;
        if (byte == iac) data += static_cast<char>(iac);
        break;
      case state::option:
        negotiate(verb_, byte, reply);
        state_ = state::data;
        break;
      case state::sb:
        // Bytes past max_sb are dropped but still read, so that the closing IAC SE is found.
        if (byte == iac) state_ = state::sb_iac;
        else if (sb_.size() < max_sb) sb_ += static_cast<char>(byte);
        break;
      case state::sb_iac:
        if (byte == iac) {
          if (sb_.size() < max_sb) sb_ += static_cast<char>(iac);
          state_ = state::sb;
        } else if (byte == se) {
          subnegotiation(reply);
          state_ = state::data;
        } else {
          // A command inside a subnegotiation means its SE went missing: drop it.
          sb_.clear();
          // Set first, so that the check after command() works as in the iac case: IAC WILL here
          // goes on to read its option byte.
          state_ = state::iac;
          command(byte);
          if (state_ == state::iac) state_ = state::data;
        }
        break;
    }
    ++i;
  }
}

void telnet::command(unsigned char byte) {
  if (byte == will || byte == wont || byte == do_ || byte == dont) {
    verb_ = byte;
    state_ = state::option;
  } else if (byte == sb) {
    sb_.clear();
    state_ = state::sb;
  }
  // IAC IAC is data (the caller appends it); NOP, GA, DM, stray SE and the rest mean nothing here.
}

void telnet::negotiate(unsigned char verb, unsigned char option, std::string& reply) {
  // Answer only a change of state, so that two sides never echo each other forever.
  switch (verb) {
    case do_:
      // A refused option is never marked as on, so asking again gets the same refusal.
      if (!we_accept(option)) return send3(reply, wont, option);
      if (we_do_[option]) return;
      we_do_[option] = true;
      send3(reply, will, option);
      if (option == naws) {
        // Width and height as 16-bit numbers, high byte first: 0 80 0 24.
        const char size[] = {0, static_cast<char>(columns), 0, static_cast<char>(rows)};
        send_sb(reply, naws, std::string_view(size, 4));
      }
      return;
    case dont:
      if (!we_do_[option]) return;
      we_do_[option] = false;
      return send3(reply, wont, option);
    case will:
      if (!they_may(option)) return send3(reply, dont, option);
      if (they_do_[option]) return;
      they_do_[option] = true;
      return send3(reply, do_, option);
    case wont:
      if (!they_do_[option]) return;
      they_do_[option] = false;
      return send3(reply, dont, option);
    default:
      return;
  }
}

void telnet::subnegotiation(std::string& reply) {
  if (sb_.size() >= 2 && static_cast<unsigned char>(sb_[0]) == ttype &&
      static_cast<unsigned char>(sb_[1]) == ttype_send) {
    // Sends IAC SB 24 0 "VT100" IAC SE. The 0 needs the count-and-character constructor, since as
    // a C string it would be empty.
    send_sb(reply, ttype, std::string(1, static_cast<char>(ttype_is)) + terminal_type);
  }
  sb_.clear();
}

std::string telnet_escape(std::string_view data) {
  std::string out;
  out.reserve(data.size());
  for (char c : data) {
    out += c;
    if (static_cast<unsigned char>(c) == iac) out += c;
  }
  return out;
}

// Copies each run up to and including an IAC, then that IAC once more: 41 FF 42 goes out as 41 FF,
// FF, 42. It appends straight to `out`, so no ordinary string holds the escaped bytes.
void telnet_escape(std::string_view data, secret_text& out) {
  std::size_t from = 0;
  for (std::size_t at = data.find(static_cast<char>(iac)); at != std::string_view::npos;
       at = data.find(static_cast<char>(iac), at + 1)) {
    out.append(data.substr(from, at + 1 - from));
    out.append(data.substr(at, 1));
    from = at + 1;
  }
  out.append(data.substr(from));
}

void telnet_nops(std::size_t count, secret_text& out) {
  const char nop_command[] = {static_cast<char>(iac), static_cast<char>(nop)};
  for (; count > 0; --count) out.append(std::string_view(nop_command, 2));
}
