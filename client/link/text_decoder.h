// Turns the server's non-ASCII bytes into characters. The terminal handles ASCII
// and control bytes itself and hands a byte to the decoder only when it is 0x80 or
// above, or when a character is under way (a Big5 trail byte may look like ASCII).
// Adding an encoding means adding a decoder here and nothing else.
#pragma once

#include <memory>

enum class text_encoding { utf8, big5 };

// The characters one byte completed: none, one, or two when a broken sequence is
// followed by a byte that stands on its own.
struct decoded {
  int count = 0;
  char32_t chars[2] = {0, 0};
};

inline constexpr char32_t replacement_char = U'\uFFFD';

class text_decoder {
 public:
  virtual ~text_decoder() = default;
  virtual bool mid_character() const = 0;
  virtual decoded feed(unsigned char byte) = 0;
};

std::unique_ptr<text_decoder> make_utf8_decoder();
// Throws bbs_error when the system's converter data has no Big5 table.
std::unique_ptr<text_decoder> make_big5_decoder();
std::unique_ptr<text_decoder> make_decoder(text_encoding encoding);
