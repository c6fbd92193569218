/*
 * Tests the screen by feeding terminal output through the parser and comparing the resulting text,
 * cursor and colours. Most cases are rows of a table with one input string, one row to read back
 * and the final cursor. The separate tests cover input cut into reads, Big5, attributes and
 * searching. Positions in the expectations count from 0, while those inside escape sequences count
 * from 1.
 */
#include <gtest/gtest.h>

#include "client/link/screen.h"
#include "client/link/vt_parser.h"

namespace {

// One parser and one screen serve all pieces, so a sequence or character begun in one piece can
// finish in the next.
screen draw(std::initializer_list<std::string_view> pieces, text_encoding encoding = text_encoding::utf8) {
  vt_parser parser(encoding);
  screen s;
  for (auto piece : pieces) parser.feed(piece, s);
  return s;
}

struct example {
  const char* what;
  std::string in;
  int row;
  std::string line;
  screen_pos cursor;
};

TEST(Screen, DrawsWhatTheServerSends) {
  // Some literals are split, as in "\x07" "b", because a hex escape would otherwise take the
  // following hex digit too. The NUL case passes its length, 6, since a plain C string would end
  // at the NUL.
  const example examples[] = {
      {"plain text", "hello", 0, "hello", {0, 5}},
      {"every non-ASCII character takes two columns", "a中b", 0, "a中b", {0, 4}},
      {"cursor move is 1-based row;col", "\x1b[3;5Hx", 2, "    x", {2, 5}},
      {"ESC[H goes home", "abc\x1b[Hz", 0, "zbc", {0, 1}},
      {"ESC[K clears to the end of the line", "abcdef\x1b[1;3H\x1b[K", 0, "ab", {0, 2}},
      {"ESC[J clears to the end of the screen", "ab\r\ncd\x1b[1;2H\x1b[J", 1, "", {0, 1}},
      {"ESC[2J clears everything and keeps the cursor", "ab\r\ncd\x1b[2J", 1, "", {1, 2}},
      {"SGR is never printed", "\x1b[1;37;46ma\x1b[mb\x1b[0;1;30m", 0, "ab", {0, 2}},
      {"other sequences are swallowed",
       "\x1b[?25la\x1b]0;title\x07" "b\x1b(Bc\x1b"
       "7d\x1bP1;2|xyz\x1b\\e\x1b[1:2mf\x1b[>c",
       0, "abcdef", {0, 6}},
      {"CR, LF, BS", "abc\bX\r\nd", 1, "d", {1, 1}},
      {"NUL, BEL and DEL draw nothing", std::string("a\0b\x07" "c\x7f", 6), 0, "abc", {0, 3}},
      // The server's way with ambiguous-width symbols: two spaces, back up, draw.
      {"two spaces, two backspaces, a symbol", "臨  \b\b◎\x1b[1;5HPtt", 0, "臨◎Ptt", {0, 7}},
      {"writing over the right half of a wide character blanks its left half", "中\x1b[1;2Hx", 0, " x", {0, 2}},
      {"writing over the left half blanks the right half", "中\x1b[1;1Hx", 0, "x", {0, 1}},
      {"erasing the right half of a wide character erases all of it", "ab中\x1b[1;4H\x1b[K", 0, "ab", {0, 3}},
      {"text wraps past column 80", std::string(80, 'a') + "b", 1, "b", {1, 1}},
      {"a wide character does not straddle the edge", std::string(79, 'a') + "中", 1, "中", {1, 2}},
      {"a move past the edge stops at it", "\x1b[99;999Hx", 23, std::string(79, ' ') + "x", {23, 79}},
      {"zero and missing parameters mean 1", "\x1b[0;0Hx\x1b[;3Hy", 0, "x y", {0, 3}},
      {"huge parameters do not overflow", "\x1b[99999999999999999999;2Hx", 23, " x", {23, 2}},
      {"a line feed on the last row scrolls", "top\x1b[24;1Hbottom\n", 22, "bottom", {23, 6}},
      {"broken UTF-8 becomes a replacement character", "a\xe4\xb8" "b\xff", 0, "a\uFFFDb\uFFFD", {0, 6}},
      // CSI, OSC and ST in their C1 forms: controls, kept off the screen, in
      // the two columns the server gave them.
      {"a C1 control becomes a replacement character", "a\xc2\x9b" "2J\xc2\x9d" "0;t\xc2\x9c" "b", 0,
       "a\uFFFD2J\uFFFD0;t\uFFFDb", {0, 13}},
      {"a control byte aborts nothing in progress", "\x1b[1\r;3Hx", 0, "  x", {0, 3}},
  };
  for (const auto& e : examples) {
    SCOPED_TRACE(e.what);
    screen s = draw({e.in});
    EXPECT_EQ(s.line(e.row), e.line);
    EXPECT_EQ(s.cursor(), e.cursor);
  }
}

TEST(Screen, SequencesAndCharactersSplitAcrossReads) {
  screen s = draw({"\x1b", "[2", ";3", "H", "\xe4", "\xb8", "\xad", "x"});
  // ESC [2;3H moves to row 1, column 2. 中 fills columns 2 and 3, and x lands in column 4.
  EXPECT_EQ(s.line(1), "  中x");
  EXPECT_EQ(s.text(1, 2, 4), "中");
  EXPECT_EQ(s.text(1, 3, 5), "x");  // the right half of 中 is not text of its own
}

TEST(Screen, Big5IncludingAColourChangeInsideACharacter) {
  // 中 is A4 A4 and 文 is A4 E5 in Big5. The server colours each half of a
  // character by putting SGR between its two bytes.
  screen s = draw({"\xa4\xa4\x1b[31m\xa4", "\x1b[32m\xe5" "A\xa4\x40"}, text_encoding::big5);
  // The second character's lead byte ends the first piece and its trail byte comes after another
  // SGR, so the pending half must survive both. The last character's trail byte, 0x40, is ASCII
  // "@" by itself and must not be drawn as that.
  EXPECT_EQ(s.line(0), "中文A一");
  // Three wide characters and one A take 2 + 2 + 1 + 2 = 7 columns.
  EXPECT_EQ(s.cursor(), (screen_pos{0, 7}));
}

TEST(Screen, AttributesAreKeptPerCell) {
  screen s = draw({"a\x1b[1;33;44mb\x1b[mc"});
  EXPECT_EQ(s.at(0, 0).attr, cell_attr{});
  // SGR 33 and 44 are stored as colours 3 and 4, without their 30 and 40 bases.
  EXPECT_EQ(s.at(0, 1).attr, (cell_attr{3, 4, attr_bold}));
  EXPECT_EQ(s.at(0, 2).attr, cell_attr{});
}

TEST(Screen, FindReportsColumns) {
  screen s = draw({"\x1b[5;3H看板《ALLPOST》"});
  // Text starts at column 2; 看板 and 《 take two columns per character, so ALLPOST begins at 2 + 6 =
  // 8. A byte offset would give 2 + 9 = 11.
  EXPECT_EQ(s.find("ALLPOST"), (screen_pos{4, 8}));
  EXPECT_EQ(s.find("看板"), (screen_pos{4, 2}));
  EXPECT_FALSE(s.find("Food"));
}

}  // namespace
