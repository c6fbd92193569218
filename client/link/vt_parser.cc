/*
 * Turns a terminal byte stream into calls on a screen: printing, cursor moves, erasing and
 * attributes. feed() runs a state machine whose state, parameters and decoder outlive the call, so
 * a sequence or a character may be split between calls. csi_byte() collects the numbers of a CSI
 * sequence and csi_dispatch() acts on them at the final byte; sequences it has no case for change
 * nothing. With a clear limit, feed() may take fewer bytes than it was given, and the caller must
 * offer the rest again.
 */
#include "client/link/vt_parser.h"

#include <algorithm>
#include <span>

namespace {
constexpr unsigned char esc = 0x1B;
constexpr unsigned char bel = 0x07;
}  // namespace

vt_parser::vt_parser(text_encoding encoding) : decoder_(make_decoder(encoding)), encoding_(encoding) {}

void vt_parser::set_encoding(text_encoding encoding) {
  // Keeps the decoder, and with it a character half read; a real change starts with a new one.
  if (encoding == encoding_) return;
  decoder_ = make_decoder(encoding);
  encoding_ = encoding;
}

std::size_t vt_parser::feed(std::string_view bytes, screen& out, std::uint64_t clear_limit) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto byte = static_cast<unsigned char>(bytes[i]);
    // Stops before the J takes effect, with state_ still csi_param, so that feeding from this byte
    // under a higher limit completes the sequence. If "ab", ESC, "[2J" meets the limit, 5 is
    // returned and just the J is left over.
    if (byte == 'J' && state_ == state::csi_param && !private_marker_ && out.clears() >= clear_limit &&
        out.erase_clears(param_count_ > 0 ? params_[0] : 0))
      return i;
    switch (state_) {
      case state::ground:
        ground_byte(byte, out);
        break;
      case state::escape:
        if (byte == '[') {
          start_csi();
        } else if (byte == ']' || byte == 'P' || byte == '^' || byte == '_' || byte == 'X') {
          state_ = state::control_string;
        } else if (byte >= 0x20 && byte <= 0x2F) {
          state_ = state::escape_intermediate;
        } else if (byte == esc) {
          // ESC ESC: start over
        } else if (byte < 0x20) {
          control(byte, out);  // a control byte inside a sequence still acts
        } else {
          state_ = state::ground;  // ESC 7, ESC M, ESC c ...: not used by the server
        }
        break;
      // ESC ( B passes through here: the "(" led in, and the "B", being 0x30 or above, ends it
      // undrawn.
      case state::escape_intermediate:
        if (byte == esc) state_ = state::escape;
        else if (byte < 0x20) control(byte, out);
        else if (byte >= 0x30) state_ = state::ground;
        break;
      case state::csi_param:
      case state::csi_ignore:
        csi_byte(byte, out);
        break;
      case state::control_string:
        if (byte == bel) state_ = state::ground;
        else if (byte == esc) state_ = state::control_string_escape;
        break;
      case state::control_string_escape:
        state_ = byte == '\\' ? state::ground : byte == esc ? state::control_string_escape : state::control_string;
        break;
    }
  }
  return bytes.size();
}

void vt_parser::ground_byte(unsigned char byte, screen& out) {
  // Control bytes act even in the middle of a character and never reach the decoder.
  if (byte < 0x20) return control(byte, out);
  if (byte == 0x7F) return;  // DEL draws nothing
  if (byte < 0x80 && !decoder_->mid_character()) return out.print(byte);
  decoded chars = decoder_->feed(byte);
  for (int k = 0; k < chars.count; ++k) out.print(chars.chars[k]);
}

void vt_parser::control(unsigned char byte, screen& out) {
  switch (byte) {
    case '\r': out.carriage_return(); break;
    case '\n': out.line_feed(); break;
    case '\b': out.backspace(); break;
    case esc: state_ = state::escape; break;
    case 0x18:  // CAN and SUB abort a sequence
    case 0x1A: state_ = state::ground; break;
    default: break;  // NUL, BEL and the rest draw nothing
  }
}

void vt_parser::start_csi() {
  state_ = state::csi_param;
  param_count_ = 0;
  private_marker_ = false;
}

void vt_parser::csi_byte(unsigned char byte, screen& out) {
  // A carriage return acts and the sequence goes on; ESC starts a new one and CAN or SUB drops it,
  // because control() changes state_.
  if (byte < 0x20) return control(byte, out);
  if (byte >= 0x40 && byte <= 0x7E) {
    // Has to be read before state_ is reset on the next line.
    bool act = state_ == state::csi_param && !private_marker_;
    state_ = state::ground;
    if (act) csi_dispatch(byte, out);
    return;
  }
  if (state_ == state::csi_ignore) return;
  if (byte >= '0' && byte <= '9') {
    if (param_count_ == 0) params_[param_count_++] = 0;
    int& p = params_[param_count_ - 1];
    // Capped at each digit, so that a long run of digits cannot overflow the int.
    p = std::min(p * 10 + (byte - '0'), max_param_value);
  } else if (byte == ';') {
    // A leading ";" leaves the first parameter empty: ESC[;5H gives 0 and 5, which moves to row 0,
    // column 4.
    if (param_count_ == 0) params_[param_count_++] = 0;
    if (param_count_ == max_params) {
      // One parameter too many drops the whole sequence; the ones already read are not acted on.
      state_ = state::csi_ignore;
      return;
    }
    params_[param_count_++] = 0;
  } else if (byte >= 0x3C && byte <= 0x3F) {
    private_marker_ = true;  // ESC[?25l and the like: private modes, not ours
  } else {
    state_ = state::csi_ignore;  // intermediates, colons, DEL, 8-bit bytes
  }
}

void vt_parser::csi_dispatch(unsigned char final_byte, screen& out) {
  auto param = [&](int i, int fallback) {
    // A missing parameter and a 0 both give the fallback, so ESC[H and ESC[0;0H both move to 0, 0.
    return i < param_count_ && params_[i] != 0 ? params_[i] : fallback;
  };
  switch (final_byte) {
    case 'H':
    case 'f':
      out.move_to(param(0, 1) - 1, param(1, 1) - 1);
      break;
    case 'K':
      out.erase_in_line(param_count_ > 0 ? params_[0] : 0);
      break;
    case 'J':
      out.erase_in_display(param_count_ > 0 ? params_[0] : 0);
      break;
    case 'm':
      out.set_attributes(std::span<const int>(params_.data(), param_count_));
      break;
    default:
      break;
  }
}
