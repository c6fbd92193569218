// The soak: many whole runs of the tool, each through a proxy that resets or
// kills the link (no byte more, nothing closed) at random byte counts of
// either direction, up to three times a run. Every run must end as the uncut
// run does: the same report, the same log but for a line per drop (and one
// for a logout that a fault cut short, and one for a post made again), and
// exactly one copy of its post on "Test", read off the board's index. With at
// most three faults a run, the link always comes back within the tries.
//
// QUORREL_SOAK_RUNS and QUORREL_SOAK_SEED set the number of runs (16) and the
// seed (17); the test prints what the runs cost, a stall above all. With
// QUORREL_SOAK_SHARDS=N, N processes side by side (QUORREL_SOAK_SHARD 1 to N)
// each make every Nth run, after an uncut run of their own; every one draws
// the plans of all runs, so a run's faults are those it has in one process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "tests/live/cut_runs.h"

namespace {

using clock_type = std::chrono::steady_clock;
using direction = loopback_proxy::direction;
using failure = loopback_proxy::failure;

constexpr std::string_view board = "Soak";
constexpr int default_runs = 16;
constexpr unsigned default_seed = 17;
constexpr int most_faults = 3;

int setting(const char* name, int otherwise) {
  const char* value = std::getenv(name);
  return value && *value ? std::atoi(value) : otherwise;
}

std::string account_of(int run) { return "skrun" + std::to_string(run); }
int shards() { return std::max(1, setting("QUORREL_SOAK_SHARDS", 1)); }
int shard() { return std::clamp(setting("QUORREL_SOAK_SHARD", 1), 1, shards()); }
std::string uncut_account(int shard) { return "skuncut" + std::to_string(shard); }

// The attempt a reconnect line names: "… (第 2 次)…".
int attempt_of(const std::string& line) {
  const auto at = line.find("(第 ");
  return at == std::string::npos ? 0 : std::atoi(line.c_str() + at + std::string_view("(第 ").size());
}

double seconds(clock_type::duration d) { return std::chrono::duration<double>(d).count(); }

std::string describe(const loopback_proxy::fault& f) {
  std::string text = f.way == direction::to_server ? "to the server" : "to the client";
  text.append(" at byte ").append(std::to_string(*f.bytes));
  return text.append(f.kind == failure::stall ? ", dead" : ", reset");
}

class soak_live : public cut_run_test {
 protected:
  void load_boards() override {
    std::vector<std::string> accounts;
    for (int s = 1; s <= shards(); ++s) accounts.push_back(uncut_account(s));
    for (int run = 1; run <= setting("QUORREL_SOAK_RUNS", default_runs); ++run) accounts.push_back(account_of(run));
    load(board, accounts);
  }

  // A run through `proxy`, with the times of its reconnect lines.
  whole_run timed_run(const std::string& account, const loopback_proxy& proxy,
                      std::vector<clock_type::time_point>& reconnected) {
    log_.clear();
    ptt_session_options options = options_through(proxy);
    options.write_log = [&](std::string_view line) {
      log_.emplace_back(line);
      if (is_reconnect_line(log_.back())) reconnected.push_back(clock_type::now());
    };
    return run(account, options);
  }
};

TEST_F(soak_live, every_run_ends_with_the_uncut_report_and_one_post) {
  const int runs = setting("QUORREL_SOAK_RUNS", default_runs);
  const auto seed = static_cast<unsigned>(setting("QUORREL_SOAK_SEED", default_seed));

  // The uncut run: its report, and how many bytes go each way.
  std::uint64_t bytes_of_run[2] = {0, 0};
  double uncut_seconds = 0;
  {
    loopback_proxy proxy(peer().big5_port);
    std::vector<clock_type::time_point> none;
    const auto start = clock_type::now();
    whole_run live = timed_run(uncut_account(shard()), proxy, none);
    uncut_seconds = seconds(clock_type::now() - start);
    expect_as_uncut(live, uncut_account(shard()), {}, false);
    bytes_of_run[0] = proxy.bytes_passed(direction::to_server);
    bytes_of_run[1] = proxy.bytes_passed(direction::to_client);
    ASSERT_FALSE(HasFailure());
  }

  std::mt19937 random(seed);
  int fired = 0, stalls = 0, drops = 0, in_logout = 0, posted_again = 0;
  std::vector<double> stall_costs, extra;
  for (int run = 1; run <= runs; ++run) {
    // Faults at byte counts of the whole run, each way counted on its own.
    std::vector<loopback_proxy::fault> faults(std::uniform_int_distribution<int>(1, most_faults)(random));
    for (loopback_proxy::fault& f : faults) {
      const int way = std::uniform_int_distribution<int>(0, 1)(random);
      f.way = way == 0 ? direction::to_server : direction::to_client;
      f.bytes = std::uniform_int_distribution<std::uint64_t>(0, bytes_of_run[way] - 1)(random);
      f.kind = std::bernoulli_distribution(0.5)(random) ? failure::stall : failure::reset;
    }
    std::sort(faults.begin(), faults.end(), [](const auto& a, const auto& b) { return *a.bytes < *b.bytes; });
    if ((run - 1) % shards() != shard() - 1) continue;  // another process's
    std::string plan = "run " + std::to_string(run) + " of seed " + std::to_string(seed) + ":";
    for (const auto& f : faults) plan.append(" ").append(describe(f)).append(";");
    SCOPED_TRACE(plan);

    loopback_proxy proxy(peer().big5_port);
    for (const auto& f : faults) proxy.add_fault(f);
    std::vector<clock_type::time_point> reconnected;
    const std::string account = account_of(run);
    const auto start = clock_type::now();
    whole_run live = timed_run(account, proxy, reconnected);
    extra.push_back(seconds(clock_type::now() - start) - uncut_seconds);

    // A drop for every fault that fired, but one that cut logout short.
    const auto history = proxy.fired();
    const bool logout_cut = std::any_of(log_.begin(), log_.end(), is_logout_line);
    const bool again = std::find(log_.begin(), log_.end(), "發文沒有完成，重新發文") != log_.end();
    EXPECT_EQ(reconnect_lines().size(), history.size() - (logout_cut ? 1 : 0)) << testing::PrintToString(log_);
    std::vector<int> attempts;
    for (const std::string& line : reconnect_lines()) attempts.push_back(attempt_of(line));
    expect_as_uncut(live, account, attempts, true, logout_cut);
    if (HasFailure()) break;  // the plan above says how to run it again

    fired += static_cast<int>(history.size());
    drops += static_cast<int>(reconnect_lines().size());
    in_logout += logout_cut ? 1 : 0;
    posted_again += again ? 1 : 0;
    // What a stall cost: from the link going dead to the reconnect line.
    for (const auto& f : history) {
      if (f.kind != failure::stall) continue;
      ++stalls;
      auto next = std::find_if(reconnected.begin(), reconnected.end(), [&f](auto t) { return t >= f.at; });
      if (next != reconnected.end()) stall_costs.push_back(seconds(*next - f.at));
    }
  }

  std::sort(stall_costs.begin(), stall_costs.end());
  std::sort(extra.begin(), extra.end());
  auto median = [](const std::vector<double>& v) { return v.empty() ? 0.0 : v[v.size() / 2]; };
  const std::string share = shards() == 1 ? "" : ", here every " + std::to_string(shards()) + "th from run " +
                                                      std::to_string(shard());
  std::printf("soak: seed %u, %d runs%s (uncut %.1f s, %llu bytes to the server, %llu to the client)\n", seed, runs,
              share.c_str(), uncut_seconds, static_cast<unsigned long long>(bytes_of_run[0]),
              static_cast<unsigned long long>(bytes_of_run[1]));
  std::printf("soak: %d faults fired (%d stalls, %d resets): %d drops made good, %d in logout; %d posts made again\n",
              fired, stalls, fired - stalls, drops, in_logout, posted_again);
  if (!stall_costs.empty())
    std::printf("soak: a stall until the new connection: median %.1f s (%.1f to %.1f s)\n", median(stall_costs),
                stall_costs.front(), stall_costs.back());
  if (!extra.empty())
    std::printf("soak: a run's time over the uncut run's: median %.1f s (%.1f to %.1f s)\n", median(extra),
                extra.front(), extra.back());
}

}  // namespace
