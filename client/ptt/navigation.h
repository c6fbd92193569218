// Moving between the service's screens: the main menu, a board's list, a search
// of its titles or authors, an entry of the list. Every move is one request
// (keys, then a whole redrawn screen) and checks where it landed.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/errors.h"
#include "client/link/bbs_link.h"
#include "client/ptt/list_screen.h"

namespace keys {
inline constexpr std::string_view enter = "\r";
inline constexpr std::string_view left = "\x1b[D";
inline constexpr std::string_view page_up = "\x1b[5~";
// Does nothing in a list, the reader or a menu; ends a text prompt with an
// empty answer; and is the key a message waits for (see session_events.h).
inline constexpr std::string_view ctrl_c = "\x03";
// Moves a text prompt's cursor to the end of what is typed, and nothing more.
inline constexpr std::string_view ctrl_e = "\x05";
inline constexpr std::string_view ctrl_p = "\x10";
inline constexpr std::string_view ctrl_x = "\x18";
}  // namespace keys

// Keys sent from a list, the reader or a menu, after Ctrl-C: a message that
// came while the session was away takes that key and not the first of these.
std::string from_list(std::string_view keys);

// The service has no board of that name.
class no_such_board : public bbs_error {
 public:
  using bbs_error::bbs_error;
};

bool is_main_menu(const screen& s);
// The bottom row asks for any key ("請按任意鍵繼續", "[按任意鍵繼續]", …).
bool asks_for_any_key(const screen& s);

// What a failure message quotes of the screen: its top line and its last
// non-empty line, which is where the service says what went wrong.
std::string quote_screen(const screen& s);

// The keys that leave `s` one level up: a chat request declined, an
// animation's question answered no or the animation stopped, a notice passed,
// a list or the reader left with q, the editor and its save menu left through
// its abandon. None for a screen that none of these is.
std::optional<std::string> key_to_leave(const screen& s);

// From wherever the session is to the main menu; an article in the editor is
// abandoned. With a `window` over 1, the way from a search's results goes out
// as one row of requests (see request_row). Throws bbs_error when the way
// back cannot be found within a few steps.
void go_to_main_menu(bbs_link& link, std::chrono::milliseconds wait, int window = 1);

// The keys that enter `board` from the main menu, and whether a screen is
// whole after them: a list, a welcome note, or the main menu again.
std::string enter_board_keys(bbs_link& link, std::string_view board);
bool board_entered(const screen& s);

// From the main menu into `board`'s list, past its welcome note (an animated
// one is stopped). Throws no_such_board when the service has no such board.
// Where the list's title line has no room for the board's name, the board is
// confirmed on its information screen ('i').
board_list enter_board(bbs_link& link, std::string_view board, std::chrono::milliseconds wait);

// From a board's whole list: the titles (`by_author` false) or authors that
// contain `keyword`. With no match the service stays on the whole list, so the
// result's `searching` is false. The cursor ends on the last result.
board_list search_list(bbs_link& link, std::string_view keyword, bool by_author,
                       std::chrono::milliseconds wait);

// From wherever the session is to the results of a title search of `board`
// for `condition`; returns the newest result's number, 0 when there is none.
// With a `window` over 1, entering the board and the search go out as one row
// (see request_row). Throws bbs_error when the screens do not tell whether
// anything was found.
std::int64_t open_title_search(bbs_link& link, std::string_view board, std::string_view condition,
                               std::chrono::milliseconds wait, int window = 1);

// The keys that jump a list's cursor to entry `number`: "0", the number and
// Enter. The "0" starts the jump's prompt as any digit does, and is what a
// chat request's question that lands on the way reads first: no answer of
// its (a "1" or "2" would send the caller a rude reply).
std::string jump_keys(std::int64_t number);

// In a list: the cursor to entry `number`, which must exist.
board_list jump_to(bbs_link& link, std::int64_t number, std::chrono::milliseconds wait);
