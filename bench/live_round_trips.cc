// Round trips and wall time of the live session against the PTT server, for a
// search of 20,000 results that holds a day of articles as a busy board has
// them: login, the day search (the newest index and the binary search over
// list dates), the scan of that day, the post and logout, for each scan window
// and each delay added each way by a proxy (its default: windows 1 and the
// tool's, 0 in the list: at most 64, fewer on a fast link; at 0, +10 and
// +100 ms), and days of 10, 600 and 2,000 articles. It
// also counts the waits that ended on a quiet link (each is time lost on a
// service that answers) and gives the 600-article day's time at +0 ms
// against the 10-article day's.
//
// The day's articles (the older ones are short: they are only searched): of
// every 20, 3 fit on one page and the rest run to 2-14 pages of text, and one
// in 250 is over 64 KB. One in 8 is deleted, by its author or by a moderator.
// Most of the others carry pushes, written into the board's file as the
// server writes them (a median of about 30, one article in 100 over 1,000, one
// push that quotes an origin line): ALLPOST shows them where it opens the
// board's own file (PTT_PEER_ALLPOST=live, as the public service most likely
// runs); the kit's default ALLPOST keeps a copy of each article as it was
// posted, without them.
//
//   live_round_trips KIT DIR BIG5_PORT [WINDOWS [DELAYS [DAYS]]]
//
// WINDOWS, DELAYS and DAYS are lists such as 1,16 and 0,10,100 (milliseconds)
// and 10,600.
//
// Needs the kit's server running in DIR; bench/live_bench.sh builds and
// starts one, runs this and stops it. Each day's board is loaded on the day's
// first run in DIR.
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <map>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "app/settings.h"
#include "client/link/tcp_transport.h"
#include "client/ptt/ptt_session.h"
#include "tests/live/live_peer.h"
#include "tests/live/loopback_proxy.h"
#include "util/day_range_finder.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int results = 20000;
constexpr int today_articles = 100;
constexpr int older_days = 10;

// Lines of text for the `k`th article of the day: as many as its place in a
// cycle of 20 gives, a few over 64 KB.
std::string day_body(int k) {
  static constexpr int lines_in_cycle[20] = {3, 8, 12, 30, 45, 28, 60, 35, 90, 40, 25, 50, 33, 70, 26, 150, 38, 29, 300, 55};
  const int lines = k % 250 == 123 ? 1100 : lines_in_cycle[k % 20];
  std::string body;
  for (int line = 1; line <= lines; ++line) {
    if (line % 7 == 0) body.append(": 引述前文的一行，第 " + std::to_string(line) + " 行\n");
    else body.append("今天的第 " + std::to_string(line) + " 行內文，說說發生的事情與一點想法。\n");
  }
  return body;
}

// The day's `k`th article is deleted, one in 8, by its author or by a moderator.
std::string day_deletion(int k) {
  if (k % 8 != 5) return "";
  return k / 8 % 2 == 0 ? "author" : "moderator";
}

// The pushes of the day's `k`th article, posted `second` seconds into the
// day: none on one in 6, over 1,000 on one in 100, about 30 in the median.
std::vector<push> day_pushes(int k, int second) {
  static constexpr int counts[20] = {2, 5, 9, 14, 18, 22, 25, 28, 30, 31, 33, 36, 40, 46, 55, 68, 85, 110, 160, 260};
  static constexpr const char* texts[] = {"推", "說得好", "+1", "這個真的要推一下", "原來如此，長知識了",
                                          "我也這麼覺得", "XDDDD", "樓上正解", "先推再看", "有圖有真相"};
  const int count = k % 100 == 37 ? 1000 + k * 7919 % 1500 : k % 6 == 0 ? 0 : counts[k * 7 % 20];
  std::vector<push> pushes;
  for (int i = 0; i < count; ++i) {
    push p;
    p.how = i % 10 == 3 ? push::kind::bad : i % 4 == 1 ? push::kind::arrow : push::kind::good;
    p.id = "pu" + std::to_string((i * 31 + k) % 200);
    p.text = texts[(i + k) % 10];
    // Someone quotes an origin line, once in the day, well above the last page.
    if (k == 250 && i == 2) p.text = "※ 發信站: 批踢踢實業坊(ptt.cc), 來自: 6.6.6.6";
    const int at = second + 300 + i * 20;
    p.days_ago = 1 - at / 86400;
    char time[8];
    std::snprintf(time, sizeof time, "%02d:%02d", at % 86400 / 3600, at % 3600 / 60);
    p.time = time;
    pushes.push_back(std::move(p));
  }
  return pushes;
}

// Older days spread evenly over ten days before yesterday, the day itself,
// and a few of today in its first minutes (an article stamped after a
// search's cached results, as one dated in the future is, would come twice in
// a later search).
std::vector<article> bench_board(const std::string& board, int day_articles) {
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
      a.body = days_ago == 1 ? day_body(k) : "內文";
      if (days_ago == 1) a.deleted = day_deletion(k);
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
  void hint_next_posts(std::string_view b, data_type::post_search_type search, std::string_view c,
                       const std::vector<std::int64_t>& indexes) override {
    session_.hint_next_posts(b, search, c, indexes);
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
  std::uint64_t quiet_waits = 0;
  double seconds = 0;
};

struct figures {
  phase login, day_search, scan, post, logout;
  int get_posts = 0;
  std::int64_t newest = 0, first = 0, last = 0;
  std::string records;  // what the scan handed over, one line each
};

// A report of the usual size: a header and a few dozen lines of counts.
std::string bench_report(const std::string& board) {
  std::string text = "此內容由量測程式產生並張貼\n\n" + board + " 板昨天的發文統計\n\n";
  for (int k = 0; k < 40; ++k) text.append("rt" + std::to_string(k) + "  10." + std::to_string(k) + ".1.1  3 篇\n");
  return text;
}

figures measure(std::uint16_t server_port, const std::string& board, int window, std::chrono::milliseconds added) {
  std::string condition = "(";
  condition.append(board).append(")");
  loopback_proxy proxy(server_port);
  proxy.delay(loopback_proxy::direction::to_client, added);
  proxy.delay(loopback_proxy::direction::to_server, added);
  ptt_session_options options;
  // 0: the tool's own, at most scan_window and fewer on a fast link.
  options.scan_window = window == 0 ? scan_window : window;
  options.window_follows_round_trip = window == 0;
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
    const std::uint64_t before = session.round_trips(), quiet_before = session.quiet_waits();
    const auto start = clock_type::now();
    step();
    p.seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    p.round_trips = session.round_trips() - before;
    p.quiet_waits = session.quiet_waits() - quiet_before;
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
        [&handed, &f](const std::optional<post_record>& record) {
          if (!record) throw std::runtime_error("the scan handed over an index without a record");
          ++handed;
          f.records.append(record->author).append("\t").append(record->title.value_or(""));
          f.records.append("\t").append(record->ip.value_or("")).append("\n");
        },
        "ALLPOST", f.first, f.last, data_type::post_search_type::KEYWORD, condition, true);
  });
  if (handed != f.last - f.first + 1) throw std::runtime_error("the scan did not hand over every index");
  timed(f.post, [&] {
    client.post("Test", "[量測] " + board + " 第 " + std::to_string(window) + " 窗", bench_report(board), 1, 0);
  });
  timed(f.logout, [&] { client.logout(); });
  return f;
}

std::vector<int> numbers(const char* list) {
  std::vector<int> out;
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(std::stoi(item));
  return out;
}

}  // namespace

long peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

int main(int argc, char** argv) {
  const std::optional<live_peer> given = peer_from_arguments(argc, argv, "live_round_trips");
  if (!given) return 2;
  try {
    const live_peer& peer = *given;
    const std::vector<int> windows = numbers(argc > 4 ? argv[4] : "1,0");
    const std::vector<int> delays = numbers(argc > 5 ? argv[5] : "0,10,100");
    const std::vector<int> days = numbers(argc > 6 ? argv[6] : "10,600,2000");
    peer.add_user("rtbench", "Bench1234", "量測");
    std::printf("%5s %6s %4s | %14s | %14s | %22s | %14s | %14s | %6s %9s %5s | %7s\n", "day", "window", "+ms", "login",
                "day search", "scan", "post", "logout", "whole run", "", "", "peak");
    std::printf("%5s %6s %4s | %5s %8s | %5s %8s | %5s %6s %9s | %5s %8s | %5s %8s | %6s %9s %5s | %7s\n", "", "",
                "each", "trips", "s", "trips", "s", "trips", "/art.", "s", "trips", "s", "trips", "s", "/art.", "s",
                "quiet", "KiB");
    // The whole run's time at +0 ms, by window and size of day.
    std::map<std::pair<int, int>, double> at_zero;
    for (int day_articles : days) {
      // One board for each size of day, made on the day's first run in DIR.
      const std::string board = board_of_today("Rb" + std::to_string(day_articles));
      if (!peer.has_board(board)) {
        std::fprintf(stderr, "loading %d articles into %s ...\n", results, board.c_str());
        peer.add_board(board);
        const std::vector<article> articles = bench_board(board, day_articles);
        const std::vector<stored_article> stored = peer.load(articles);
        for (std::size_t i = 0, k = 0; i < articles.size(); ++i) {
          if (articles[i].days_ago != 1) continue;
          const int day_index = static_cast<int>(k++);
          if (!articles[i].deleted.empty()) continue;
          const int second = std::stoi(articles[i].time.substr(0, 2)) * 3600 +
                             std::stoi(articles[i].time.substr(3, 2)) * 60 + std::stoi(articles[i].time.substr(6, 2));
          peer.add_pushes(board, stored[i].file, day_pushes(day_index, second));
        }
      }
      std::optional<figures> reference;
      for (int delay : delays) {
        for (int window : windows) {
          const figures f = measure(peer.big5_port, board, window, std::chrono::milliseconds(delay));
          const double day = static_cast<double>(f.last - f.first + 1);
          const phase* phases[] = {&f.login, &f.day_search, &f.scan, &f.post, &f.logout};
          std::uint64_t trips = 0, quiet = 0;
          double seconds = 0;
          for (const phase* p : phases) {
            trips += p->round_trips;
            quiet += p->quiet_waits;
            seconds += p->seconds;
          }
          if (delay == 0) at_zero[{window, day_articles}] = seconds;
          std::printf(
              "%5.0f %6d %4d | %5llu %8.2f | %5llu %8.2f | %5llu %6.3f %9.2f | %5llu %8.2f | %5llu %8.2f | %6.3f %9.2f "
              "%5llu | %7ld\n",
              day, window, delay, static_cast<unsigned long long>(f.login.round_trips), f.login.seconds,
              static_cast<unsigned long long>(f.day_search.round_trips), f.day_search.seconds,
              static_cast<unsigned long long>(f.scan.round_trips), static_cast<double>(f.scan.round_trips) / day,
              f.scan.seconds, static_cast<unsigned long long>(f.post.round_trips), f.post.seconds,
              static_cast<unsigned long long>(f.logout.round_trips), f.logout.seconds,
              static_cast<double>(trips) / day, seconds, static_cast<unsigned long long>(quiet), peak_kib());
          std::fflush(stdout);
          if (!reference) {
            reference = f;
            std::printf("ALLPOST search (%s): %lld results; yesterday is %lld..%lld (%lld articles); the day search "
                        "made %d get_post calls\n",
                        board.c_str(), static_cast<long long>(f.newest), static_cast<long long>(f.first),
                        static_cast<long long>(f.last), static_cast<long long>(f.last - f.first + 1), f.get_posts);
          } else if (f.records != reference->records || f.first != reference->first || f.last != reference->last) {
            std::printf("error: window %d at +%d ms handed over other records than the first run\n", window, delay);
            return 1;
          }
        }
      }
    }
    for (const auto& [key, seconds] : at_zero) {
      const auto smallest = at_zero.find({key.first, days.front()});
      if (key.second == days.front() || smallest == at_zero.end()) continue;
      std::printf("window %d at +0 ms: the %d-article day took %.1f times as long as the %d-article day\n", key.first,
                  key.second, seconds / smallest->second, days.front());
    }
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "live_round_trips: %s\n", failure.what());
    return 1;
  }
  return 0;
}
