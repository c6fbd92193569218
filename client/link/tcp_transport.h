// Telnet over plain TCP.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "client/link/resolve.h"
#include "client/link/transport.h"

// Throws bbs_error when the host cannot be found or reached within `timeout`,
// and `interrupted` on Ctrl-C. Each address found gets a share of the time, so
// that one that never answers leaves time to try the next.
std::unique_ptr<transport> connect_tcp(const std::string& host, std::uint16_t port,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(15),
                                       const address_lookup& lookup = system_lookup);
