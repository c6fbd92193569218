#include "app/program_arguments.h"

#include <iconv.h>
#include <langinfo.h>

#include <clocale>
#include <cstring>
#include <string_view>

const bool slash_question_asks_for_help = false;

namespace {

// `text` from the locale's codeset into UTF-8; none when it is not that codeset's text.
bool to_utf8(iconv_t converter, std::string_view text, std::string& out) {
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(text.data());  // iconv only reads its input
  std::size_t in_left = text.size();
  out.assign(text.size() * 4 + 4, '\0');  // no codeset takes more than 4 UTF-8 bytes a byte
  char* dst = out.data();
  std::size_t dst_left = out.size();
  if (iconv(converter, &in, &in_left, &dst, &dst_left) == static_cast<std::size_t>(-1)) return false;
  out.resize(out.size() - dst_left);
  return true;
}

}  // namespace

std::vector<std::string> program_arguments(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  const char* codeset = nl_langinfo(CODESET);
  iconv_t converter = reinterpret_cast<iconv_t>(-1);
  if (codeset && std::strcmp(codeset, "UTF-8") != 0 && std::strcmp(codeset, "ANSI_X3.4-1968") != 0)
    converter = iconv_open("UTF-8", codeset);
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    std::string converted;
    if (converter != reinterpret_cast<iconv_t>(-1) && to_utf8(converter, argv[i], converted))
      arguments.push_back(std::move(converted));
    else
      arguments.emplace_back(argv[i]);
  }
  if (converter != reinterpret_cast<iconv_t>(-1)) iconv_close(converter);
  return arguments;
}
