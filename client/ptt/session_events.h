// What another user can put on the screen at any moment: a message ("水球",
// a broadcast, a friend's login notice) over the bottom row, or a chat
// request that takes the whole screen with its question (or, while a message
// waits unread, a line over the top row).
//
// With the pager's default style, a message that arrives while the server
// waits for a key takes that key just to go away. Keys sent from a list, the
// reader or a menu therefore start with Ctrl-C, which does nothing there and
// answers the chat request's question with an empty answer, its default, no
// (see keys::ctrl_c).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "client/errors.h"
#include "client/link/bbs_link.h"
#include "client/link/screen.h"

// A message or a chat request that landed while the server was still working
// on a request's keys took one of them: what the keys were for did not happen
// as sent (the screen reached may say so, or be another than it should), so
// the step must start again from a screen it knows.
class interrupted_by_user : public bbs_error {
 public:
  using bbs_error::bbs_error;
};

// The bottom row holds a message: "★ID text".
bool shows_message(const screen& s);

// A chat request while a message waits unread: a line on the top row,
// "★ID [time] 呼叫、呼叫，聽到請回答", and no question.
bool shows_call(const screen& s);

// The chat request's question: "你想跟 ID (nickname) 聊天嗎？請選擇[N]:".
bool asks_to_chat(const screen& s);

// bbs_link::request, for keys sent where another user's message or chat
// request may land. When one comes while the keys are on their way, the
// screen they lead to cannot be trusted: interrupted_by_user is thrown,
// quoting `what`, once the server has nothing more to send.
void request_screen(bbs_link& link, std::string_view keys, const screen_ready_fn& ready,
                    std::chrono::milliseconds wait, std::string_view what);

// Another user's message, chat request or call on the screen.
bool shows_other_user(const screen& s);

// One request of a row (see request_row).
struct row_request {
  std::string keys;
  // The screen is whole: any screen the keys may lead to, not only the one
  // expected (the last frame of a row is awaited until this holds).
  screen_ready_fn ready;
  std::string what;  // for messages: what the screen is
};

// Requests whose keys need no answer in between, sent ahead together (at
// most `window` in flight; at 1, one request at a time as request_screen),
// their screens taken in order and each judged whole; `in_step(i)` says,
// with the i-th request's screen on the link, whether it came as expected.
// Returns how many did, from the first. At the first that did not, nothing
// more is sent and what is in flight is drained: the screen then shows where
// the service stands. Another user's message or chat request on a screen
// throws interrupted_by_user once drained, as request_screen does.
//
// Keys sent ahead go out before the screens of the keys before them came:
// each request's keys must do no harm on any screen that those may lead to
// instead of the one expected.
std::size_t request_row(bbs_link& link, const std::vector<row_request>& row,
                        const std::function<bool(std::size_t)>& in_step, int window,
                        std::chrono::milliseconds wait);
