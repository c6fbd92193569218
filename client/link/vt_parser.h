// Turns the server's decoded byte stream (telnet already removed) into drawing
// actions on a screen: printable characters, the few control bytes, and the CSI
// sequences the server uses. Everything else that looks like an escape sequence
// is consumed and dropped, so no escape byte ever lands on the screen.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "client/link/screen.h"
#include "client/link/text_decoder.h"

class vt_parser {
 public:
  explicit vt_parser(text_encoding encoding);

  void feed(std::string_view bytes, screen& out) { feed(bytes, out, UINT64_MAX); }
  // Feeds until a clear would take the screen's count of clears past
  // `clear_limit`; returns how many bytes were taken (the rest starts with
  // that clear's last byte, and is to be fed later).
  std::size_t feed(std::string_view bytes, screen& out, std::uint64_t clear_limit);
  // The server changes encoding mid-session (an ID ending in "," asks for UTF-8).
  void set_encoding(text_encoding encoding);
  text_encoding encoding() const { return encoding_; }

 private:
  enum class state : std::uint8_t {
    ground,
    escape,               // after ESC
    escape_intermediate,  // ESC followed by 0x20-0x2F bytes, e.g. ESC ( B
    csi_param,            // ESC [ and parameters
    csi_ignore,           // a CSI too odd to act on, skipped to its final byte
    control_string,       // OSC, DCS, PM, APC, SOS: skipped to BEL or ESC backslash
    control_string_escape,
  };

  void ground_byte(unsigned char byte, screen& out);
  void control(unsigned char byte, screen& out);
  void csi_byte(unsigned char byte, screen& out);
  void csi_dispatch(unsigned char final_byte, screen& out);
  void start_csi();

  static constexpr int max_params = 16;
  static constexpr int max_param_value = 9999;

  std::unique_ptr<text_decoder> decoder_;
  text_encoding encoding_;
  state state_ = state::ground;
  std::array<int, max_params> params_{};
  int param_count_ = 0;  // parameters begun so far
  bool private_marker_ = false;
};
