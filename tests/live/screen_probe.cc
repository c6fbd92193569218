// A hand tool for looking at a server's screens: reads commands from standard
// input and prints the screen after each. For developing and debugging the
// session's screen readers.
//
//   screen_probe HOST PORT [utf8]
//   send TEXT    keys, with \r \n \t \e \xHH escapes
//   wait MS      read for MS milliseconds
//   show         print the screen
//   utf8         switch the decoder to UTF-8
//   capture      start keeping the server's data bytes
//   dump         print them, escapes shown
#include <cstdio>
#include <iostream>
#include <string>

#include "client/link/bbs_link.h"
#include "client/link/tcp_transport.h"
#include "util/interrupt.h"

namespace {

std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char c = text[++i];
    if (c == 'r') out += '\r';
    else if (c == 'n') out += '\n';
    else if (c == 't') out += '\t';
    else if (c == 'e') out += '\x1b';
    else if (c == 'x' && i + 2 < text.size() + 1) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else out += c;
  }
  return out;
}

void show(const bbs_link& link) {
  std::printf("+--------------------------------------------------------------------------------+ cursor %d,%d\n",
              link.view().cursor().row, link.view().cursor().col);
  for (int r = 0; r < screen_rows; ++r) std::printf("%2d|%s\n", r, link.view().line(r).c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: screen_probe HOST PORT [utf8]\n");
    return 2;
  }
  interrupt_catcher catcher;
  bbs_link link(connect_tcp(argv[1], static_cast<std::uint16_t>(std::stoi(argv[2]))),
                argc > 3 ? text_encoding::utf8 : text_encoding::big5);
  std::string line;
  while (std::getline(std::cin, line)) {
    try {
      if (line.rfind("send ", 0) == 0) {
        link.send(unescape(line.substr(5)));
      } else if (line.rfind("wait ", 0) == 0) {
        link.pump(std::chrono::milliseconds(std::stoi(line.substr(5))));
        for (int i = 0; i < 20 && link.pump(std::chrono::milliseconds(50));) ++i;
      } else if (line == "show") {
        show(link);
      } else if (line == "capture") {
        link.start_capture();
      } else if (line == "dump") {
        for (unsigned char c : link.captured()) {
          if (c == 0x1b) std::printf("<ESC>");
          else if (c == '\r') std::printf("<CR>");
          else if (c == '\n') std::printf("<LF>\n");
          else if (c < 0x20) std::printf("<%02x>", c);
          else std::putchar(c);
        }
        std::printf("\n");
      } else if (line == "utf8") {
        link.set_encoding(text_encoding::utf8);
      }
    } catch (const std::exception& e) {
      std::printf("error: %s\n", e.what());
      return 1;
    }
  }
}
