#include "client/link/tcp_transport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "client/errors.h"
#include "tests/client/link/loopback_server.h"
#include "util/interrupt.h"

namespace {

using namespace std::chrono_literals;

// How long a wait for what surely comes may take: only a broken transport
// waits this long, however slow the machine.
constexpr auto hang_guard = 60s;

// A listener whose queue of connections is full, so that the kernel drops
// further connection requests: an address that never answers.
class unanswering_listener {
 public:
  unanswering_listener() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (!bind_to_loopback(listener_, port_) || ::listen(listener_, 0) != 0)
      throw std::runtime_error("cannot listen on 127.0.0.1");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("cannot fill the listener's queue");
  }
  ~unanswering_listener() {
    ::close(filler_);
    ::close(listener_);
  }
  std::uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  int filler_ = -1;
  std::uint16_t port_ = 0;
};

// A numeric address is not looked up anywhere.
net_address loopback(std::uint16_t port) { return system_lookup("127.0.0.1", std::to_string(port)).front(); }

address_lookup answers(std::vector<net_address> addresses) {
  return [addresses](const std::string&, const std::string&) { return addresses; };
}

// A lookup that hangs, as one can when a name server does not answer, until
// the test lets it go.
class hanging_lookup {
 public:
  ~hanging_lookup() { release(); }
  address_lookup lookup() const {
    return [state = state_](const std::string&, const std::string&) {
      std::unique_lock<std::mutex> lock(state->mutex);
      state->changed.wait(lock, [&] { return state->released; });
      return std::vector<net_address>{};
    };
  }
  void release() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->released = true;
    state_->changed.notify_all();
  }

 private:
  struct state {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
  };
  std::shared_ptr<state> state_ = std::make_shared<state>();
};

// Presses Ctrl-C once, shortly after it is made.
class ctrl_c_soon {
 public:
  ctrl_c_soon()
      : presser_([] {
          std::this_thread::sleep_for(100ms);
          raise_interrupt();
        }) {}
  ~ctrl_c_soon() { presser_.join(); }
  ctrl_c_soon(const ctrl_c_soon&) = delete;
  ctrl_c_soon& operator=(const ctrl_c_soon&) = delete;

 private:
  std::thread presser_;
};

TEST(TcpTransport, CarriesBytesBothWaysAndReportsTheEnd) {
  loopback_server server;
  auto connection = connect_tcp("127.0.0.1", server.port());
  server.accept();
  connection->write(std::string("tester\r\xff\xff", 9));
  EXPECT_EQ(server.receive(9), std::string("tester\r\xff\xff", 9));
  server.send("\xff\xfd\x18welcome");
  EXPECT_EQ(connection->read(hang_guard), "\xff\xfd\x18welcome");
  EXPECT_EQ(connection->read(10ms), std::nullopt);  // a quiet wait is not a failure
  server.hang_up();
  // Told in the tool's language, as every failure of the link is.
  try {
    connection->read(hang_guard);
    ADD_FAILURE() << "read after the end";
  } catch (const bbs_error& e) {
    EXPECT_EQ(std::string(e.what()), "PTT 關閉了連線");
  }
  try {
    connection->write("q");
    ADD_FAILURE() << "wrote after the end";
  } catch (const bbs_error& e) {
    EXPECT_EQ(std::string(e.what()), "與 PTT 的連線已經關閉");
  }
}

TEST(TcpTransport, RefusedConnectionIsAFailure) {
  refusing_port refusing;
  const std::uint16_t port = refusing.port();
  try {
    connect_tcp("127.0.0.1", port);
    FAIL() << "expected a refusal";
  } catch (const bbs_error& e) {
    // The system's own words only in parentheses.
    EXPECT_EQ(std::string(e.what()), "127.0.0.1:" + std::to_string(port) + " 無法連線（Connection refused）");
  }
}

TEST(TcpTransport, AnAddressThatNeverAnswersLeavesTimeForTheNext) {
  unanswering_listener silent;
  try {
    connect_tcp("silent.test", 23, 200ms, answers({loopback(silent.port())}));
    FAIL() << "connected to a full listener";
  } catch (const bbs_error& e) {
    EXPECT_NE(std::string(e.what()).find("逾時沒有回應"), std::string::npos) << e.what();
  }

  // The silent address takes its half; the other half is ample for the next
  // however busy the machine.
  loopback_server server;
  auto connection = connect_tcp("two.test", 23, 4s, answers({loopback(silent.port()), loopback(server.port())}));
  server.accept();
  connection->write("hello");
  EXPECT_EQ(server.receive(5), "hello");
}

TEST(TcpTransport, ANameLookupEndsByItsDeadlineAndOnCtrlC) {
  hanging_lookup hanging;
  try {
    connect_tcp("slow.test", 23, 100ms, hanging.lookup());
    FAIL() << "the lookup ended";
  } catch (const bbs_error& e) {
    EXPECT_NE(std::string(e.what()).find("查詢 slow.test 的位址逾時"), std::string::npos) << e.what();
  }

  interrupt_catcher catcher;
  ctrl_c_soon press;
  EXPECT_THROW(connect_tcp("slow.test", 23, 60s, hanging.lookup()), interrupted);
}

}  // namespace
