// The session with the live service, as the live program makes it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/console.h"
#include "app/settings.h"
#include "client/bbs_client.h"
#include "client/link/service_address.h"
#include "client/link/transport.h"
#include "util/clock.h"

// A session whose links `connect` opens, by `carrier`, to the service named
// `service_name` ("host:port") in messages, with the progress line and log
// lines on `user`, and at most `most_in_flight` requests sent ahead.
std::unique_ptr<bbs_client> make_live_session(console& user, const local_clock& clock, std::string service_name,
                                              service_address::kind carrier,
                                              std::function<std::unique_ptr<transport>()> connect,
                                              int most_in_flight = scan_window);
