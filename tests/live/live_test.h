// A live test: against the server of this test run, skipped when the run has
// none. Each test file loads boards, accounts and articles of its own, once
// per run (every test runs in a process of its own).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/ptt/ptt_session.h"
#include "tests/live/live_peer.h"

class live_test : public ::testing::Test {
 protected:
  void SetUp() override;

  const live_peer& peer() const { return *peer_; }
  // A session over telnet to `port` of the server; its log lines go to log_.
  ptt_session_options telnet_options(std::uint16_t port);
  std::unique_ptr<ptt_session> telnet_session(std::uint16_t port) {
    return std::make_unique<ptt_session>(telnet_options(port));
  }

  std::vector<std::string> log_;

 private:
  const live_peer* peer_ = nullptr;
};
