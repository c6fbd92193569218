// The session the tool talks to, chosen when it is built (QUORREL_SESSION).
#pragma once

#include <memory>

#include "app/console.h"
#include "client/bbs_client.h"
#include "util/clock.h"

std::unique_ptr<bbs_client> make_session(console& user, const local_clock& clock);
