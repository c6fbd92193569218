// One whole board run through the built-in service over a day of 10^6
// articles: locate the day, scan it into the tallies, write the section.
#include <benchmark/benchmark.h>

#include "app/board_run.h"
#include "client/builtin/board_service.h"
#include "tests/fixed_clock.h"

namespace {

using namespace std::chrono;

// Drops all output and answers each read with nullopt, so the run neither waits for a user nor
// spends time on terminal output.
class silent_console final : public console {
 public:
  void write(std::string_view) override {}
  void write_error(std::string_view) override {}
  std::optional<std::string> read_line() override { return std::nullopt; }
  std::optional<secret_text> read_password() override { return std::nullopt; }
};

void BM_BoardRun(benchmark::State& state) {
  fixed_clock clock(2026y / December / 15d);
  builtin_history_options history{.days = 3, .articles_per_day = state.range(0), .daily_spread_percent = 0};
  silent_console user;
  size_t report_bytes = 0;
  builtin_request_counts requests;
  for (auto _ : state) {
    // A new service for each iteration starts from fresh state. Building it and logging in fall
    // inside the timed loop, so they count towards the result.
    builtin_board_service service(clock, [](std::string_view) {}, history);
    service.login("bench", "bench");
    detection run(service, user, clock, run_settings{});
    run_board(run, "Food", 3);
    report_bytes = run.publish_report.publish_content().size();
    // Copied out because the service ends with the iteration; assigned rather than summed, so the
    // counters describe the last run alone.
    requests = service.requests();
  }
  state.counters["get_post"] = static_cast<double>(requests.post_queries);
  state.counters["scanned"] = static_cast<double>(requests.crawled_records);
  state.counters["report_MB"] = static_cast<double>(report_bytes) / 1e6;
}
// The argument becomes state.range(0), the articles per day; one iteration means the time is a
// single sample.
BENCHMARK(BM_BoardRun)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
