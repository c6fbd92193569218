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

// The program's name, and the service it talks to in the user's words, for
// its usage and its version.
std::string_view program_name();
std::string_view service_description();

std::unique_ptr<bbs_client> make_session(console& user, const local_clock& clock);
