// What a dropped link costs a run against the PTT server: the wall time of a
// run (login, day search, scan of the day, logout) whose link is cut once in
// the middle of the scan, minus that of an uncut run; with the default first
// pause (1 s) and with none, on the loopback as it is and with 30 ms added to
// every round trip. And a link that goes dead there instead (no byte more,
// nothing closed): the time until it is known dead, after twice the quiet
// limit that the service's answers so far set (at least 2 s each), comes on
// top.
//
//   live_reconnect KIT DIR BIG5_PORT
//
// Needs the kit's server running in DIR; bench/live_bench.sh builds and
// starts one, runs this and stops it. The board is loaded on the day's first
// run in DIR.
#include <algorithm>
#include <chrono>
#include <optional>
#include <cstdio>
#include <string>
#include <vector>

#include "client/link/tcp_transport.h"
#include "client/ptt/ptt_session.h"
#include "tests/live/live_peer.h"
#include "tests/live/loopback_proxy.h"
#include "util/day_range_finder.h"

namespace {

using clock_type = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int day_articles = 200;
constexpr int repeats = 7;

// The day before yesterday, yesterday, and a few of today in its first minutes.
std::vector<article> bench_board(const std::string& board) {
  std::vector<article> articles;
  auto add_day = [&](int days_ago, int count, int first_second, int spacing) {
    for (int k = 0; k < count; ++k) {
      int second = first_second + k * spacing;
      char time[16];
      std::snprintf(time, sizeof time, "%02d:%02d:%02d", second / 3600, second / 60 % 60, second % 60);
      article a;
      a.board = board;
      a.days_ago = days_ago;
      a.time = time;
      a.author = "rc" + std::to_string(k % 20);
      a.nick = "作者";
      a.ip = "10.3." + std::to_string(k % 50) + ".1";
      a.title = "[閒聊] 第 " + std::to_string(days_ago) + "-" + std::to_string(k) + " 篇";
      a.body = "內文";
      articles.push_back(std::move(a));
    }
  };
  add_day(2, 300, 60, 280);
  add_day(1, day_articles, 60, 400);
  add_day(0, 10, 60, 30);
  return articles;
}

struct variant {
  const char* name;
  bool cut = false;
  milliseconds first_pause{0};
  bool dead = false;  // the link goes dead rather than closed
};

struct run_time {
  double whole = 0;       // seconds
  double reconnect = 0;   // from the drop's log line to the next article read
  double known_dead = 0;  // from the link going dead to the drop's log line
};

run_time timed_run(std::uint16_t server_port, const std::string& board, milliseconds added, const variant& v) {
  std::string condition = "(";
  condition.append(board).append(")");
  loopback_proxy proxy(server_port);
  proxy.delay(loopback_proxy::direction::to_client, added);
  ptt_session_options options;
  options.connect = [port = proxy.port()] { return connect_tcp("127.0.0.1", port); };
  options.service_name = "127.0.0.1";
  std::optional<clock_type::time_point> dropped, resumed;
  options.write_log = [&dropped](std::string_view line) {
    if (line.starts_with("連線中斷")) dropped = clock_type::now();
  };
  const auto dead_since = [&proxy]() -> std::optional<clock_type::time_point> {
    const auto fired = proxy.fired();
    if (fired.empty()) return std::nullopt;
    return fired.front().at;
  };
  options.version = "bench";
  options.first_pause = v.first_pause;
  options.progress = [&](std::int64_t done, std::int64_t total) {
    if (dropped && !resumed && total > 0) resumed = clock_type::now();
    if (!v.cut || total == 0 || done != total / 2 || proxy.cuts() > 0) return;
    if (v.dead) proxy.add_fault({loopback_proxy::direction::to_client, 0, {}, {}, 1, loopback_proxy::failure::stall});
    else proxy.cut_now();
  };
  ptt_session session(options);
  const auto start = clock_type::now();
  session.login("rcbench", "Bench1234");
  day_range_finder finder;
  finder.ptt_bot = &session;
  finder.post_search = condition;
  const auto [first, last] = finder.find_post_range(taipei_today(), 1);
  std::int64_t handed = 0;
  session.crawl_board(
      data_type::index_type::BBS, [&handed](const std::optional<post_record>& r) { handed += r ? 1 : 0; }, "ALLPOST",
      first, last, data_type::post_search_type::KEYWORD, condition, true);
  session.logout();
  run_time t;
  t.whole = std::chrono::duration<double>(clock_type::now() - start).count();
  if (handed != day_articles) throw std::runtime_error("the scan did not hand over the whole day");
  if (session.reconnects() != (v.cut ? 1 : 0)) throw std::runtime_error("the run did not reconnect as planned");
  if (dropped && resumed) t.reconnect = std::chrono::duration<double>(*resumed - *dropped).count();
  if (auto dead = dead_since(); dead && dropped) t.known_dead = std::chrono::duration<double>(*dropped - *dead).count();
  return t;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<live_peer> given = peer_from_arguments(argc, argv, "live_reconnect");
  if (!given) return 2;
  try {
    const live_peer& peer = *given;
    const std::string board = board_of_today("Rc");
    if (!peer.has_board(board)) {
      peer.add_user("rcbench", "Bench1234", "量測");
      peer.add_board(board);
      peer.load(bench_board(board));
    }
    const variant variants[] = {{"uncut", false, milliseconds(0)},
                                {"one cut, no pause", true, milliseconds(0)},
                                {"one cut, 1 s pause", true, milliseconds(1000)},
                                {"dead once, 1 s pause", true, milliseconds(1000), true}};
    std::printf("whole run (login, day search, scan of %d articles, logout), median of %d; the cut falls mid-scan;\n"
                "the reconnect itself: from its log line to the next article read (pause, connection, login, search)\n",
                day_articles, repeats);
    for (milliseconds added : {milliseconds(0), milliseconds(30)}) {
      double uncut = 0;
      for (const variant& v : variants) {
        std::vector<double> wholes, reconnects, known_dead;
        for (int i = 0; i < repeats; ++i) {
          run_time t = timed_run(peer.big5_port, board, added, v);
          wholes.push_back(t.whole);
          reconnects.push_back(t.reconnect);
          known_dead.push_back(t.known_dead);
        }
        const double m = median(wholes);
        if (!v.cut) uncut = m;
        std::printf("  +%2lld ms per round trip  %-20s %6.2f s", static_cast<long long>(added.count()), v.name, m);
        if (v.cut) {
          std::sort(reconnects.begin(), reconnects.end());
          std::printf("   minus uncut: %5.2f s   the reconnect itself: %5.2f s (%.2f to %.2f)", m - uncut,
                      median(reconnects), reconnects.front(), reconnects.back());
          if (v.dead) std::printf("   known dead after: %5.2f s", median(known_dead));
        }
        std::printf("\n");
      }
    }
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "live_reconnect: %s\n", failure.what());
    return 1;
  }
  return 0;
}
