// Locating yesterday in the ALLPOST search of the built-in service, for
// histories whose newest index runs from 10^3 to 10^7. Counters: get_post is
// the fetches one location costs (probes and their look-backs), log2_N the
// logarithm they are expected to follow.
#include <benchmark/benchmark.h>

#include <cmath>

#include "client/builtin/board_service.h"
#include "tests/fixed_clock.h"
#include "util/day_range_finder.h"

namespace {

using namespace std::chrono;

void BM_FindPostRange(benchmark::State& state) {
  const std::int64_t newest = state.range(0);
  const year_month_day today = 2026y / December / 15d;
  fixed_clock clock(today);
  builtin_board_service service(clock, [](std::string_view) {}, {.newest_index = newest});
  service.login("bench", "bench");
  day_range_finder finder;
  finder.ptt_bot = &service;
  finder.post_search = "(Food)";

  std::pair<std::int64_t, std::int64_t> range;
  for (auto _ : state) benchmark::DoNotOptimize(range = finder.find_post_range(today, 1));

  const double runs = static_cast<double>(state.iterations());
  state.counters["get_post"] = static_cast<double>(service.requests().post_queries) / runs;
  state.counters["log2_N"] = std::log2(static_cast<double>(newest));
  state.counters["range"] = static_cast<double>(range.second - range.first + 1);
}
BENCHMARK(BM_FindPostRange)->RangeMultiplier(10)->Range(1'000, 10'000'000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
