#include "client/ptt/typed_text.h"

#include <unicode/ucnv.h>
#include <unicode/utf8.h>

#include <climits>
#include <cstdint>
#include <memory>

namespace {

struct converter_closer {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

std::optional<std::string> to_big5(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, converter_closer> big5(ucnv_open("Big5", &status));
  if (U_FAILURE(status)) return std::nullopt;
  // Stop at a character Big5 lacks instead of writing a substitute.
  ucnv_setFromUCallBack(big5.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  std::unique_ptr<UConverter, converter_closer> utf8_converter(ucnv_open("UTF-8", &status));
  if (U_FAILURE(status)) return std::nullopt;
  std::string out(utf8.size() * 2 + 16, '\0');
  char* target = out.data();
  const char* source = utf8.data();
  ucnv_convertEx(big5.get(), utf8_converter.get(), &target, out.data() + out.size(), &source,
                 utf8.data() + utf8.size(), nullptr, nullptr, nullptr, nullptr, true, true, &status);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<std::size_t>(target - out.data()));
  return out;
}

}  // namespace

std::optional<std::string> encode_for_service(std::string_view utf8, text_encoding encoding) {
  if (encoding == text_encoding::utf8) return std::string(utf8);
  return to_big5(utf8);
}

std::size_t service_length(std::string_view utf8) {
  std::size_t length = 0;
  for (unsigned char c : utf8) {
    if (c < 0x80) ++length;
    else if ((c & 0xC0) != 0x80) length += 2;  // the first byte of a character
  }
  return length;
}

std::optional<std::string> untypable_reason(std::string_view utf8) {
  if (utf8.size() > INT32_MAX) return "太長";
  const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const auto length = static_cast<std::int32_t>(utf8.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return "不是有效的 UTF-8 文字";
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return "含有控制字元";
    if (c > 0xFFFF) return "含有 PTT 無法儲存的字元 (例如表情符號)";
  }
  return std::nullopt;
}
