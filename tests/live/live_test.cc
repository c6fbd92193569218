#include "tests/live/live_test.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "app/settings.h"
#include "client/link/tcp_transport.h"
#include "tests/live/server_ui.h"

namespace {

// A lock on a file of the server's folder, held for the life of the value:
// test processes that run at once take turns.
class peer_lock {
 public:
  explicit peer_lock(const std::string& path) : fd_(::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~peer_lock() {
    if (fd_ >= 0) ::close(fd_);
  }
  peer_lock(const peer_lock&) = delete;
  peer_lock& operator=(const peer_lock&) = delete;

 private:
  int fd_;
};

// Where boards can be put in 冷靜 mode, "Test", where the tool posts, is in
// it: what the public service may do to any board. Checked and set under a
// lock, since the setting toggles.
void calm_the_test_board(const live_peer& peer) {
  peer_lock lock(peer.dir + "/run/quorrel-cooldown.lock");
  peer.add_user("cdsysop", "Sysop123", "站務", true);
  server_ui sysop(peer.utf8_port, "cdsysop", "Sysop123");
  sysop.put_in_cooldown("Test", "測試冷靜模式");
}

}  // namespace

bool eventually(const std::function<bool()>& condition) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void live_test::SetUp() {
  std::string why_not;
  peer_ = live_peer::of_this_run(why_not);
  if (!peer_) GTEST_SKIP() << "live test skipped: " << why_not;
  if (peer_->cooldown) calm_the_test_board(*peer_);
  if (!board_.name.empty() && !peer_->has_board(board_.name)) {
    for (const std::string& id : board_.accounts) peer_->add_user(id, board_.password, board_.nick);
    peer_->add_board(board_.name, board_.moderator);
    const std::vector<stored_article> stored = peer_->load(board_.articles);
    if (board_.after_load) board_.after_load(*peer_, stored);
  }
  load_boards();
  if (std::getenv("QUORREL_LIVE_LOAD_ONLY")) GTEST_SKIP() << "the boards are loaded (QUORREL_LIVE_LOAD_ONLY)";
}

ptt_session_options live_test::telnet_options(std::uint16_t port) {
  ptt_session_options options;
  // Only a broken link takes this long.
  options.connect = [port] { return connect_tcp("127.0.0.1", port, std::chrono::minutes(1)); };
  options.service_name = "127.0.0.1:" + std::to_string(port);
  options.write_log = [this](std::string_view line) { log_.emplace_back(line); };
  options.version = "1.0";
  options.wait = screen_wait;
  options.scan_window = live_scan_window();
  return options;
}

int live_scan_window() {
  // The older screen layer (screen.c) clears the screen whenever it draws one
  // that a key cleared: a request cut on its way (past the server's small
  // receive window) between such a key and its redraw brings a clear too
  // many, and the scan goes out of step, recovering. CI runs the whole runs
  // there with fewer in flight than the window holds.
  if (const char* given = std::getenv("QUORREL_LIVE_SCAN_WINDOW")) return std::atoi(given);
  return scan_window;  // the tool's most
}
