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

std::unique_ptr<UConverter, converter_closer> big5_from_unicode() {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, converter_closer> big5(ucnv_open("Big5", &status));
  if (U_FAILURE(status)) return nullptr;
  ucnv_setFromUCallBack(big5.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return nullptr;
  return big5;
}

bool is_ascii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

std::optional<std::string> encode_for_service(std::string_view utf8, text_encoding encoding) {
  if (encoding == text_encoding::utf8) return std::string(utf8);
  return to_big5(utf8);
}

bool encode_for_service(std::string_view utf8, text_encoding encoding, secret_text& out) {
  // ASCII is the same in both encodings, and UTF-8 goes as it is.
  if (encoding == text_encoding::utf8 || is_ascii(utf8)) {
    out.append(utf8);
    return true;
  }
  if (utf8.size() > INT32_MAX / 2) return false;
  // UTF-16 and Big5 in blocks that wipe themselves. The UTF-8 is decoded
  // here, not by a converter, whose buffers would be freed unwiped; the Big5
  // converter keeps nothing of a text of whole characters in the Basic
  // Multilingual Plane, which is all a typable text holds.
  secret_text utf16;
  utf16.resize(utf8.size() * sizeof(UChar));
  auto* units = reinterpret_cast<UChar*>(utf16.data());
  const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const auto length = static_cast<std::int32_t>(utf8.size());
  std::int32_t count = 0;
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0 || c > 0xFFFF) return false;
    units[count++] = static_cast<UChar>(c);
  }
  auto big5 = big5_from_unicode();
  if (!big5) return false;
  secret_text bytes;
  bytes.resize(static_cast<std::size_t>(count) * 2 + 1);
  UErrorCode status = U_ZERO_ERROR;
  const int32_t written = ucnv_fromUChars(big5.get(), bytes.data(), static_cast<int32_t>(bytes.size()), units,
                                          count, &status);
  if (U_FAILURE(status) || written < 0 || static_cast<std::size_t>(written) >= bytes.size()) return false;
  bytes.resize(static_cast<std::size_t>(written));
  out.append(bytes.view());
  return true;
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
