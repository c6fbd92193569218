// Feeds arbitrary server bytes through the telnet layer and the screen, split at
// arbitrary points and with the encoding switched midway, and checks that the
// screen stays well formed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "client/link/terminal.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

void check(const screen& s) {
  screen_pos cursor = s.cursor();
  require(cursor.row >= 0 && cursor.row < screen_rows && cursor.col >= 0 && cursor.col < screen_cols);
  for (int r = 0; r < screen_rows; ++r) {
    for (int c = 0; c < screen_cols; ++c) {
      const cell& here = s.at(r, c);
      if (here.wide_tail) {
        // The right half always follows the left half of a two-column character.
        require(c > 0 && !s.at(r, c - 1).wide_tail && s.at(r, c - 1).ch >= 0x80);
        continue;
      }
      // No control is ever drawn, C0 or C1.
      require(here.ch >= 0x20 && here.ch != 0x7F && !(here.ch >= 0x80 && here.ch <= 0x9F) && here.ch <= 0x10FFFF);
      if (here.ch >= 0x80) require(c + 1 < screen_cols && s.at(r, c + 1).wide_tail);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the starting encoding, where to switch, and how to split.
  const std::uint8_t control = data[0];
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  terminal term(control & 1 ? text_encoding::utf8 : text_encoding::big5);
  const std::size_t chunk = 1 + (control >> 2);
  const std::size_t switch_at = input.size() / 2;
  std::string reply;
  for (std::size_t at = 0; at < input.size(); at += chunk) {
    if (control & 2 && at <= switch_at && switch_at < at + chunk)
      term.set_encoding(term.encoding() == text_encoding::utf8 ? text_encoding::big5 : text_encoding::utf8);
    term.receive(input.substr(at, chunk), reply);
    if ((at / chunk) % 64 == 0) check(term.view());
  }
  check(term.view());
  // The replies to the server are bounded by what was asked.
  require(reply.size() <= 16 * input.size() + 16);
  return 0;
}
