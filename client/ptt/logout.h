// Logging out: from whatever screen the link shows, to PTT's goodbye and the
// connection it then closes.
#pragma once

#include <chrono>
#include <string>

#include "client/link/bbs_link.h"
#include "client/ptt/result_pages.h"

// Takes the pages of `results` still in flight, goes to the main menu and
// leaves ("g", "y", the key after the goodbye), in bounded time: a few short
// waits of at most `wait`. `ahead` is how many requests may be in flight
// (see session_events.h). Returns why the end was not the normal one (only
// PTT's own goodbye, and the connection it then closes, is), or nothing.
// Throws only interrupted; the link is left as it is, to be closed.
std::string log_out(bbs_link& link, result_pages& results, std::chrono::milliseconds wait, int ahead);
