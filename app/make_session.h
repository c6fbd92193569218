// The session the tool talks to. Each program links one: quorrel the live
// service, quorrel-offline the built-in offline board service.
#pragma once

#include <memory>
#include <string_view>

#include "app/console.h"
#include "client/bbs_client.h"
#include "util/clock.h"

// What the user is told before the first prompt; empty for nothing.
std::string_view session_notice();

std::unique_ptr<bbs_client> make_session(console& user, const local_clock& clock);
