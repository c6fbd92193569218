#include "tests/live/loopback_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int ways = 2;

int index_of(loopback_proxy::direction way) { return way == loopback_proxy::direction::to_server ? 0 : 1; }

struct connection_number {
  int value = 0;
};

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

void no_delay(int fd) {
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Sends what the socket takes now, without waiting: false when the
// connection is gone. A relay that waited here would stop reading and
// forwarding the other way, which a real link never does.
bool send_some(int fd, std::string& pending) {
  while (!pending.empty()) {
    ssize_t n = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) return false;
    pending.erase(0, static_cast<std::size_t>(n));
  }
  return true;
}

// Finds a text in a stream that comes in pieces.
struct text_finder {
  std::string text;
  std::string tail;  // the last bytes seen, for a text split between two pieces

  // Where the text ends in `bytes`, counted from their start, or none.
  std::optional<std::size_t> end_in(std::string_view bytes) const {
    std::string seen = tail;
    seen.append(bytes);
    auto at = seen.find(text);
    if (at == std::string::npos) return std::nullopt;
    return at + text.size() - tail.size();
  }
  // `bytes` went by.
  void pass(std::string_view bytes) {
    std::string seen = tail;
    seen.append(bytes);
    tail = seen.substr(seen.size() - std::min(seen.size(), text.size() - 1));
  }
};

// A fault waiting to fire.
struct fault_rule {
  loopback_proxy::fault point;
  std::optional<std::uint64_t> bytes_left;
  std::optional<text_finder> at;
  std::optional<text_finder> armed_by;  // counting or looking waits until this has gone the other way
  bool fired = false;

  explicit fault_rule(loopback_proxy::fault f) : point(std::move(f)) {
    if (point.bytes) bytes_left = point.bytes;
    else at = text_finder{point.text, ""};
    if (!point.after.empty()) armed_by = text_finder{point.after, ""};
  }

  bool counts(const connection_number& c, int way) const {
    return !fired && index_of(point.way) == way && c.value >= point.from_connection;
  }
  // How many of `bytes` pass before it fires, or none when it does not fire in them.
  std::optional<std::size_t> fires_in(std::string_view bytes) const {
    if (armed_by) return std::nullopt;
    if (bytes_left) return bytes.size() >= *bytes_left ? std::optional<std::size_t>(*bytes_left) : std::nullopt;
    return at->end_in(bytes);
  }
  void pass(std::string_view bytes) {
    if (armed_by) return;
    if (bytes_left) *bytes_left -= std::min<std::uint64_t>(*bytes_left, bytes.size());
    else at->pass(bytes);
  }
};

struct piece {
  clock_type::time_point due;
  std::string bytes;
  bool cut = false;  // close the connection once these bytes have passed
};

// One client and its connection to the server. Index 0 of the arrays is the
// way to the server, 1 the way to the client.
struct connection {
  connection_number number;
  int fd[ways] = {-1, -1};  // where each way reads from: the client, the server
  std::deque<piece> queue[ways];
  std::string out[ways];              // due, not yet taken by the receiving socket
  bool cut_after_out[ways] = {false, false};  // close once `out` has gone
  bool ended[ways] = {false, false};  // the reading side closed
  bool cutting = false;               // a cut is queued: read no more
  bool reset = false;                 // ... and it resets
  bool stalled = false;               // read on, pass nothing
  bool closed = false;

  int reads_from(int way) const { return fd[way]; }
  int writes_to(int way) const { return fd[1 - way]; }
  void close(bool with_reset = false) {
    for (int& f : fd) {
      if (f < 0) continue;
      if (with_reset) {
        linger abort{1, 0};
        ::setsockopt(f, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      }
      ::close(f);
      f = -1;
    }
    closed = true;
  }
};

}  // namespace

struct loopback_proxy::state {
  std::uint16_t server_port = 0;
  int listener = -1;
  int wake[2] = {-1, -1};
  std::thread thread;

  std::mutex mutex;  // guards everything below
  std::condition_variable cut_done;  // cut_all was done, or the proxy stopped
  bool stop = false;
  bool stalled = false;
  bool cut_all = false;
  std::function<std::string(std::string_view)> rewrite;
  std::vector<fault_rule> faults;
  std::vector<loopback_proxy::fired_fault> fired;
  std::uint64_t passed[ways] = {0, 0};
  milliseconds delay[ways] = {milliseconds(0), milliseconds(0)};
  std::vector<std::unique_ptr<connection>> connections;

  void poke() {
    char c = 1;
    [[maybe_unused]] ssize_t n = ::write(wake[1], &c, 1);
  }
};

loopback_proxy::loopback_proxy(std::uint16_t server_port) : state_(std::make_unique<state>()) {
  state_->server_port = server_port;
  state_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(0);
  if (state_->listener < 0 || ::bind(state_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(state_->listener, 16) != 0)
    throw std::runtime_error("the loopback proxy cannot listen");
  socklen_t length = sizeof address;
  ::getsockname(state_->listener, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  if (::pipe2(state_->wake, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("the loopback proxy has no pipe");
  state_->thread = std::thread([this] { run(); });
}

loopback_proxy::~loopback_proxy() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stop = true;
  }
  state_->poke();
  state_->thread.join();
  for (auto& c : state_->connections) c->close();
  ::close(state_->listener);
  ::close(state_->wake[0]);
  ::close(state_->wake[1]);
}

void loopback_proxy::rewrite_to_server(std::function<std::string(std::string_view)> rewrite) {
  std::lock_guard lock(state_->mutex);
  state_->rewrite = std::move(rewrite);
}

void loopback_proxy::add_fault(fault point) {
  if (!point.bytes && point.text.empty()) throw std::invalid_argument("a fault needs a count of bytes or a text");
  std::lock_guard lock(state_->mutex);
  state_->faults.emplace_back(std::move(point));
}

std::vector<loopback_proxy::fired_fault> loopback_proxy::fired() const {
  std::lock_guard lock(state_->mutex);
  return state_->fired;
}

std::uint64_t loopback_proxy::bytes_passed(direction way) const {
  std::lock_guard lock(state_->mutex);
  return state_->passed[index_of(way)];
}

void loopback_proxy::cut_now() {
  std::unique_lock lock(state_->mutex);
  state_->cut_all = true;
  state_->poke();
  state_->cut_done.wait(lock, [this] { return !state_->cut_all || state_->stop; });
}

void loopback_proxy::stall(bool on) {
  {
    std::lock_guard lock(state_->mutex);
    state_->stalled = on;
  }
  state_->poke();
}

void loopback_proxy::delay(direction way, milliseconds by) {
  std::lock_guard lock(state_->mutex);
  state_->delay[index_of(way)] = by;
}

void loopback_proxy::run() {
  state& s = *state_;
  std::unique_lock lock(s.mutex);
  auto accept_one = [&] {
    int client = ::accept4(s.listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    ++connections_;
    int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(s.server_port);
    if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      if (server >= 0) ::close(server);
      ::close(client);
      return;
    }
    no_delay(client);
    no_delay(server);
    auto c = std::make_unique<connection>();
    c->number.value = connections_;
    c->fd[0] = client;
    c->fd[1] = server;
    s.connections.push_back(std::move(c));
  };
  auto take = [&](connection& c, int way, std::string bytes) {
    if (c.stalled) return;  // gone dead: nothing passes
    if (way == 0 && s.rewrite) bytes = s.rewrite(bytes);
    piece p{clock_type::now() + s.delay[way], std::move(bytes), false};
    // The fault that fires first in these bytes, if any; the others saw what passed.
    fault_rule* firing = nullptr;
    std::size_t passing = p.bytes.size();
    for (fault_rule& f : s.faults)
      if (f.counts(c.number, way))
        if (auto at = f.fires_in(p.bytes); at && (!firing || *at < passing)) firing = &f, passing = *at;
    p.bytes.resize(passing);
    for (fault_rule& f : s.faults)
      if (&f != firing && f.counts(c.number, way)) f.pass(p.bytes);
    if (firing) {
      firing->fired = true;
      ++cuts_;
      s.fired.push_back({firing->point.kind, firing->point.way, c.number.value, clock_type::now()});
      if (firing->point.kind == failure::stall) {
        c.stalled = true;
      } else {
        p.cut = true;
        c.cutting = true;
        c.reset = firing->point.kind == failure::reset;
      }
    }
    for (fault_rule& f : s.faults)
      if (f.armed_by && f.counts(c.number, 1 - way) && f.armed_by->end_in(p.bytes)) f.armed_by.reset();
      else if (f.armed_by && f.counts(c.number, 1 - way)) f.armed_by->pass(p.bytes);
    c.queue[way].push_back(std::move(p));
  };

  while (!s.stop) {
    // What to wait for: new connections, a poke, and every open side.
    std::vector<pollfd> fds{{s.listener, POLLIN, 0}, {s.wake[0], POLLIN, 0}};
    std::vector<std::pair<connection*, int>> sides;
    auto next_due = clock_type::time_point::max();
    for (auto& c : s.connections) {
      for (int way = 0; way < ways; ++way) {
        if (!c->ended[way] && !c->cutting) {
          fds.push_back({c->reads_from(way), POLLIN, 0});
          sides.emplace_back(c.get(), way);
        }
        if (!s.stalled && !c->queue[way].empty()) next_due = std::min(next_due, c->queue[way].front().due);
        if (!s.stalled && !c->out[way].empty()) {
          fds.push_back({c->writes_to(way), POLLOUT, 0});
          sides.emplace_back(c.get(), way + ways);
        }
      }
    }
    int timeout = -1;
    if (next_due != clock_type::time_point::max())
      timeout = static_cast<int>(std::max<long long>(
          0, std::chrono::ceil<milliseconds>(next_due - clock_type::now()).count()));

    lock.unlock();
    int ready = ::poll(fds.data(), fds.size(), timeout);
    lock.lock();
    if (ready < 0 && errno != EINTR) s.stop = true;
    if (s.stop) break;

    if (fds[1].revents) {
      char drain[64];
      while (::read(s.wake[0], drain, sizeof drain) > 0) {
      }
    }
    if (fds[0].revents & POLLIN) accept_one();
    for (std::size_t i = 0; i < sides.size(); ++i) {
      if (!fds[i + 2].revents) continue;
      auto [c, way] = sides[i];
      if (way >= ways) continue;  // ready for output: sent below
      if (c->cutting) continue;
      char buffer[16384];
      ssize_t n = ::recv(c->reads_from(way), buffer, sizeof buffer, 0);
      if (n > 0) take(*c, way, std::string(buffer, static_cast<std::size_t>(n)));
      else if (n == 0 || errno != EINTR) c->ended[way] = true;
    }
    if (s.cut_all) {
      s.cut_all = false;
      for (auto& c : s.connections) {
        ++cuts_;
        c->close();
      }
      s.cut_done.notify_all();
    }

    // Pass on what is due; close what is cut or ended and passed.
    const auto now = clock_type::now();
    for (auto& c : s.connections) {
      for (int way = 0; way < ways && !c->closed; ++way) {
        auto& queue = c->queue[way];
        while (!s.stalled && !c->cut_after_out[way] && !queue.empty() && queue.front().due <= now) {
          piece p = std::move(queue.front());
          queue.pop_front();
          c->out[way].append(p.bytes);
          c->cut_after_out[way] = p.cut;
        }
        if (s.stalled) continue;
        const std::size_t due = c->out[way].size();
        const bool open = send_some(c->writes_to(way), c->out[way]);
        s.passed[way] += due - c->out[way].size();
        if (!open) {
          c->close();
          break;
        }
        if (!c->out[way].empty()) continue;
        if (c->cut_after_out[way] || (c->ended[way] && queue.empty())) c->close(c->cut_after_out[way] && c->reset);
      }
    }
    std::erase_if(s.connections, [](const auto& c) { return c->closed; });
    open_ = static_cast<int>(s.connections.size());
  }
  s.cut_done.notify_all();  // a cut_now still waiting: nothing is left to cut
}
