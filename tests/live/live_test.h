// A live test: against the server of this test run, skipped when the run has
// none. Each test file puts a board of its own on the server, with the
// accounts its tests log in with and the board's articles; the first test to
// find the board missing loads it, once per run (every test runs in a process
// of its own).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/ptt/ptt_session.h"
#include "tests/live/live_peer.h"

// What a test file puts on the server.
struct test_board {
  std::string name;
  std::string moderator;  // none when empty
  std::vector<std::string> accounts;  // each with this password and nickname
  std::string password;
  std::string nick;
  std::vector<article> articles;
  // What the load needs once the articles are in (a deletion, say).
  std::function<void(const live_peer&, const std::vector<stored_article>&)> after_load = nullptr;
};

// How long a live session waits for a screen: longer than the server takes on
// a loaded machine. A test that looks at a silent link waits this long too.
constexpr std::chrono::milliseconds screen_wait = std::chrono::seconds(10);

// Polls `condition` until it holds (true) or, on a hang, a minute passed.
bool eventually(const std::function<bool()>& condition);

// The requests the live tests keep in flight: the tool's most, or
// QUORREL_LIVE_SCAN_WINDOW when set (see live_test.cc).
int live_scan_window();

class live_test : public ::testing::Test {
 protected:
  // A test file that loads its boards itself, in load_boards.
  live_test() = default;
  explicit live_test(test_board board) : board_(std::move(board)) {}
  // Skips without a server; loads the boards when they are missing. With
  // QUORREL_LIVE_LOAD_ONLY set it only loads them, and skips the test: the
  // live label loads every board so before its tests run side by side, since
  // a load changes ALLPOST under the searches of other tests.
  void SetUp() override;
  // A test file's own load, beyond the board given: once per run (it finds
  // what it made on the server), after the server is known.
  virtual void load_boards() {}

  const live_peer& peer() const { return *peer_; }
  // A session over telnet to `port` of the server; its log lines go to log_.
  ptt_session_options telnet_options(std::uint16_t port);
  std::unique_ptr<ptt_session> telnet_session(std::uint16_t port) {
    return std::make_unique<ptt_session>(telnet_options(port));
  }

  std::vector<std::string> log_;

 private:
  const live_peer* peer_ = nullptr;
  test_board board_;
};
