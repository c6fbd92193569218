// Round trips and wall time of the live session against the PTT server, for a
// search of 20,000 results that holds a day of 2,000 articles: the day search
// (the newest index and the binary search over list dates) and the scan of
// that day, once as the loopback gives them and once with 30 ms added to
// every round trip (a proxy that holds the server's answers back).
//
//   live_round_trips KIT DIR BIG5_PORT
//
// Needs the kit's server running in DIR; bench/live_bench.sh builds and
// starts one, runs this and stops it. The board is loaded on the day's first
// run in DIR.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "client/link/tcp_transport.h"
#include "client/ptt/ptt_session.h"
#include "tests/live/live_peer.h"
#include "tests/live/loopback_proxy.h"
#include "util/day_range_finder.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int results = 20000;
constexpr int day_articles = 2000;
constexpr int today_articles = 100;
constexpr int older_days = 10;

// Everything older spread evenly over ten days before yesterday, the day
// itself, and a few of today in its first minutes (an article stamped after
// a search's cached results, as one dated in the future is, would come twice
// in a later search).
std::vector<article> bench_board(const std::string& board) {
  std::vector<article> articles;
  auto add_day = [&](int days_ago, int count) {
    const long span = days_ago == 0 ? 600 : 86000;
    for (int k = 0; k < count; ++k) {
      int second = 60 + static_cast<int>(static_cast<long>(k) * span / count);
      char time[16];
      std::snprintf(time, sizeof time, "%02d:%02d:%02d", second / 3600, second / 60 % 60, second % 60);
      article a;
      a.board = board;
      a.days_ago = days_ago;
      a.time = time;
      a.author = "rt" + std::to_string(k % 50);
      a.nick = "作者";
      a.ip = "10." + std::to_string(k % 200) + "." + std::to_string(days_ago) + ".1";
      a.title = "[閒聊] 第 " + std::to_string(days_ago) + "-" + std::to_string(k) + " 篇";
      a.body = "內文";
      articles.push_back(std::move(a));
    }
  };
  const int older = results - day_articles - today_articles;
  for (int day = older_days + 1; day >= 2; --day) add_day(day, older / older_days + (day == 2 ? older % older_days : 0));
  add_day(1, day_articles);
  add_day(0, today_articles);
  return articles;
}

// Counts the get_post calls that the day search makes.
class counting_client final : public bbs_client {
 public:
  explicit counting_client(ptt_session& session) : session_(session) {}
  void login(std::string_view id, std::string_view password) override { session_.login(id, password); }
  void log(std::string_view text) override { session_.log(text); }
  std::int64_t get_newest_index(data_type::index_type type, std::string_view b, data_type::post_search_type search,
                                std::string_view c) override {
    newest = session_.get_newest_index(type, b, search, c);
    return newest;
  }
  std::optional<post_record> get_post(std::string_view b, std::int64_t index, data_type::post_search_type search,
                                      std::string_view c, bool query) override {
    ++get_posts;
    return session_.get_post(b, index, search, c, query);
  }
  crawl_result crawl_board(data_type::index_type type, const post_handler_fn& handler, std::string_view b,
                           std::int64_t first, std::int64_t last, data_type::post_search_type search,
                           std::string_view c, bool query) override {
    return session_.crawl_board(type, handler, b, first, last, search, c, query);
  }
  void post(std::string_view b, std::string_view t, std::string_view text, int type, int sign) override {
    session_.post(b, t, text, type, sign);
  }
  void logout() override { session_.logout(); }
  std::string V() const override { return session_.V(); }

  int get_posts = 0;
  std::int64_t newest = 0;

 private:
  ptt_session& session_;
};

struct phase {
  std::uint64_t round_trips = 0;
  double seconds = 0;
};

struct figures {
  phase login, day_search, scan, logout;
  int get_posts = 0;
  std::int64_t newest = 0, first = 0, last = 0;
};

figures measure(std::uint16_t server_port, const std::string& board, std::chrono::milliseconds added) {
  std::string condition = "(";
  condition.append(board).append(")");
  loopback_proxy proxy(server_port);
  proxy.delay(loopback_proxy::direction::to_client, added);
  ptt_session_options options;
  options.connect = [port = proxy.port()] { return connect_tcp("127.0.0.1", port); };
  options.service_name = "127.0.0.1";
  options.write_log = [](std::string_view line) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  };
  options.version = "bench";
  ptt_session session(options);
  counting_client client(session);

  figures f;
  auto timed = [&session](phase& p, const auto& step) {
    const std::uint64_t before = session.round_trips();
    const auto start = clock_type::now();
    step();
    p.seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    p.round_trips = session.round_trips() - before;
  };
  timed(f.login, [&] { client.login("rtbench", "Bench1234"); });
  timed(f.day_search, [&] {
    day_range_finder finder;
    finder.ptt_bot = &client;
    finder.post_search = condition;
    std::tie(f.first, f.last) = finder.find_post_range(taipei_today(), 1);
  });
  f.get_posts = client.get_posts;
  f.newest = client.newest;
  std::int64_t handed = 0;
  timed(f.scan, [&] {
    client.crawl_board(
        data_type::index_type::BBS,
        [&handed](const std::optional<post_record>& record) {
          if (!record) throw std::runtime_error("the scan handed over an index without a record");
          ++handed;
        },
        "ALLPOST", f.first, f.last, data_type::post_search_type::KEYWORD, condition, true);
  });
  if (handed != f.last - f.first + 1) throw std::runtime_error("the scan did not hand over every index");
  // The session counts no more once it has closed the link.
  const auto start = clock_type::now();
  client.logout();
  f.logout.seconds = std::chrono::duration<double>(clock_type::now() - start).count();
  return f;
}

void print_phase(const char* name, const phase& plain, const phase& delayed, bool counted = true) {
  std::string trips = counted ? std::to_string(plain.round_trips) : "-";
  std::printf("  %-12s %8s round trips   %8.2f s   %8.2f s with 30 ms per round trip\n", name, trips.c_str(),
              plain.seconds, delayed.seconds);
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<live_peer> given = peer_from_arguments(argc, argv, "live_round_trips");
  if (!given) return 2;
  try {
    const live_peer& peer = *given;
    const std::string board = board_of_today("Rt");
    if (!peer.has_board(board)) {
      std::fprintf(stderr, "loading %d articles into %s ...\n", results, board.c_str());
      peer.add_user("rtbench", "Bench1234", "量測");
      peer.add_board(board);
      peer.load(bench_board(board));
    }
    const figures plain = measure(peer.big5_port, board, std::chrono::milliseconds(0));
    const figures delayed = measure(peer.big5_port, board, std::chrono::milliseconds(30));

    const std::int64_t day = plain.last - plain.first + 1;
    const std::int64_t pages = (day + 19) / 20;
    std::printf("ALLPOST search (%s): %lld results; yesterday is %lld..%lld (%lld articles, %lld list pages)\n",
                board.c_str(), static_cast<long long>(plain.newest), static_cast<long long>(plain.first),
                static_cast<long long>(plain.last), static_cast<long long>(day), static_cast<long long>(pages));
    print_phase("login", plain.login, delayed.login);
    print_phase("day search", plain.day_search, delayed.day_search);
    print_phase("scan", plain.scan, delayed.scan);
    print_phase("logout", plain.logout, delayed.logout, false);
    std::printf("day search: %d get_post calls (probes and look-backs), %llu round trips; 2*log2(N) = %.1f\n",
                plain.get_posts, static_cast<unsigned long long>(plain.day_search.round_trips),
                2 * std::log2(static_cast<double>(results)));
    std::printf("scan: %.3f round trips per article; target at most 1.5 per article + 1 per list page = %lld\n",
                static_cast<double>(plain.scan.round_trips) / static_cast<double>(day),
                static_cast<long long>(day * 3 / 2 + pages));
    if (plain.scan.round_trips != delayed.scan.round_trips || plain.first != delayed.first ||
        plain.newest != delayed.newest)
      std::printf("note: the delayed run differed (%llu scan round trips)\n",
                  static_cast<unsigned long long>(delayed.scan.round_trips));
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "live_round_trips: %s\n", failure.what());
    return 1;
  }
  return 0;
}
