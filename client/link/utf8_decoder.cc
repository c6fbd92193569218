#include "client/link/text_decoder.h"

namespace {

class utf8_decoder final : public text_decoder {
 public:
  bool mid_character() const override { return needed_ > 0; }

  decoded feed(unsigned char byte) override {
    decoded out;
    if (needed_ > 0) {
      if ((byte & 0xC0) == 0x80) {
        value_ = (value_ << 6) | (byte & 0x3F);
        if (--needed_ == 0) emit(out, drawable() ? value_ : replacement_char);
        return out;
      }
      // A sequence cut short: mark it, then read this byte afresh.
      needed_ = 0;
      emit(out, replacement_char);
    }
    start(byte, out);
    return out;
  }

 private:
  static void emit(decoded& out, char32_t ch) { out.chars[out.count++] = ch; }

  void start(unsigned char byte, decoded& out) {
    if (byte < 0x80) return emit(out, byte);
    if (byte >= 0xC2 && byte <= 0xDF) return begin(byte & 0x1F, 1, 0x80);
    if (byte >= 0xE0 && byte <= 0xEF) return begin(byte & 0x0F, 2, 0x800);
    if (byte >= 0xF0 && byte <= 0xF4) return begin(byte & 0x07, 3, 0x10000);
    emit(out, replacement_char);  // stray continuation byte or invalid lead
  }

  void begin(char32_t bits, int needed, char32_t minimum) {
    value_ = bits;
    needed_ = needed;
    minimum_ = minimum;
  }

  // A well-formed character, and no C1 control (U+0080 to U+009F): those are
  // controls, as the C0 ones are, and never drawn as they stand. The service
  // gave the character two columns, so the mark keeps them.
  bool drawable() const {
    return value_ >= minimum_ && value_ <= 0x10FFFF && (value_ < 0xD800 || value_ > 0xDFFF) &&
           (value_ < 0x80 || value_ > 0x9F);
  }

  char32_t value_ = 0;
  char32_t minimum_ = 0;
  int needed_ = 0;
};

}  // namespace

std::unique_ptr<text_decoder> make_utf8_decoder() { return std::make_unique<utf8_decoder>(); }

std::unique_ptr<text_decoder> make_decoder(text_encoding encoding) {
  return encoding == text_encoding::utf8 ? make_utf8_decoder() : make_big5_decoder();
}
