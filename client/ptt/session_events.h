// What another user can put on the screen at any moment: a message ("水球",
// a broadcast, a friend's login notice) over the bottom row, or a chat
// request that takes the whole screen with its question.
//
// With the pager's default style, a message that arrives while the server
// waits for a key takes that key just to go away. Keys sent from a list, the
// reader or a menu therefore start with Ctrl-C, which does nothing there and
// answers the chat request's question with an empty answer, its default, no
// (see keys::ctrl_c).
#pragma once

#include "client/link/screen.h"

// The bottom row holds a message: "★ID text".
bool shows_message(const screen& s);

// The chat request's question: "你想跟 ID (nickname) 聊天嗎？請選擇[N]:".
bool asks_to_chat(const screen& s);
