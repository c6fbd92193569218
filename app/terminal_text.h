// Text made fit for the user's terminal. Much of what the tool shows comes from
// outside: screens of the service quoted in failures, its log lines, the
// report's titles and authors, the user's own replies. A control character in
// such text is acted on by the terminal: it can retitle the window, move the
// cursor and rewrite lines already shown, write the clipboard, make the
// terminal type an answer into our input, or reorder a line (the
// bidirectional controls). Every text the console writes passes here.
#pragma once

#include <string>
#include <string_view>

// `utf8` with every control character shown as U+FFFD, and so every byte that
// is not part of a UTF-8 character: C0 and C1 controls, DEL, and the
// bidirectional formatting characters (U+061C, U+200E, U+200F, U+202A to
// U+202E, U+2066 to U+2069). Line ends stay: LF, and CR when LF follows.
std::string terminal_text(std::string_view utf8);

// The columns that `utf8` takes on a terminal: two for a wide or full-width
// character (CJK, and the East Asian "ambiguous" ones, which terminals of a
// Chinese locale draw wide), none for a combining mark, one for the rest.
std::size_t text_width(std::string_view utf8);

// The longest start of `utf8` that takes at most `columns`, cut between
// characters: never half a double-width one.
std::string_view cut_to_width(std::string_view utf8, std::size_t columns);
