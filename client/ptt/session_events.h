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
#include <string_view>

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
