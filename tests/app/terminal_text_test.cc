// What of a text reaches the terminal: everything but its controls.
#include "app/terminal_text.h"

#include <gtest/gtest.h>

namespace {

// The number of marks depends on the input: a well-formed control gives one whatever its length,
// so the two bytes C2 9B give one, while malformed UTF-8 gives one per byte, so the cut E9 A3
// gives two.
TEST(TerminalText, ShowsEachControlAsAMarkAndKeepsTheRest) {
  const struct {
    const char* what;
    // Strings rather than pointers, because the C0 case holds a NUL: it is built with its length,
    // 11 bytes, and compared past the NUL, where a C string would end.
    std::string text, shown;
  } examples[] = {
      {"plain text", "美食 Food 板：3 篇 (12/14)\n", "美食 Food 板：3 篇 (12/14)\n"},
      {"the report's line ends", "一\r\n二\r\n", "一\r\n二\r\n"},
      {"a carriage return alone", "一\r二", "一\uFFFD二"},
      {"C0: escape, bell, tab, NUL", std::string("\x1b]0;t\x07|\t|\0|", 11), "\uFFFD]0;t\uFFFD|\uFFFD|\uFFFD|"},
      {"DEL", "a\x7f" "b", "a\uFFFDb"},
      {"C1: CSI, OSC, ST, NEL", "\xc2\x9b" "2J" "\xc2\x9d" "0;t" "\xc2\x9c" "\xc2\x85", "\uFFFD2J\uFFFD0;t\uFFFD\uFFFD"},
      {"bidirectional controls",
       "\u202a\u202b\u202c\u202d\u202e|\u2066\u2067\u2068\u2069|\u200e\u200f\u061c",
       "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD|\uFFFD\uFFFD\uFFFD\uFFFD|\uFFFD\uFFFD\uFFFD"},
      {"their neighbours stay", "\u00a0\u200d\u2029\u2070\u202f\ufffd", "\u00a0\u200d\u2029\u2070\u202f\ufffd"},
      // A raw C1 byte, which a terminal that is not in UTF-8 takes for CSI.
      {"bytes that are not UTF-8", "\x9b" "2J|\xe7\xbe|\xed\xa0\x80|\xc0\xaf|\xf4\x90\x80\x80",
       "\uFFFD2J|\uFFFD\uFFFD|\uFFFD\uFFFD\uFFFD|\uFFFD\uFFFD|\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"a character cut at the end", "美\xe9\xa3", "美\uFFFD\uFFFD"},
  };
  for (const auto& e : examples) {
    SCOPED_TRACE(e.what);
    EXPECT_EQ(terminal_text(e.text), e.shown);
  }
}

}  // namespace
