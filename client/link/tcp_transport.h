// Telnet over plain TCP.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "client/link/transport.h"

// Throws bbs_error when the host cannot be reached within `timeout`, and
// `interrupted` on Ctrl-C.
std::unique_ptr<transport> connect_tcp(const std::string& host, std::uint16_t port,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(15));
