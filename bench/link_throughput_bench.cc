// Bytes per second through the telnet layer and the screen, replaying every
// recorded session in the pieces the server sent them.
#include <benchmark/benchmark.h>

#include "client/link/terminal.h"
#include "tests/client/link/recording.h"

namespace {

// The static is filled on the first call and kept, so later calls cost no loading and the
// references stay valid.
const std::vector<recording>& recordings() {
  static const std::vector<recording> all = [] {
    std::vector<recording> loaded;
    for (const auto& name : recording_names()) loaded.push_back(load_recording(name));
    return loaded;
  }();
  return all;
}

void replay_all(benchmark::State& state) {
  // This first call also loads the recordings, which keeps that work out of the timed loop.
  if (recordings().empty()) {
    state.SkipWithError(("no recordings in " + captures_dir()).c_str());
    return;
  }
  std::int64_t bytes = 0;
  std::string reply;
  for (auto _ : state) {
    for (const auto& r : recordings()) {
      // Each recording gets its own terminal, so no screen or protocol state carries over from the
      // one before.
      terminal term;
      for (const auto& step : r.steps) {
        if (!step.snapshot_name.empty()) continue;
        term.set_encoding(step.utf8 ? text_encoding::utf8 : text_encoding::big5);
        reply.clear();
        term.receive(step.bytes, reply);
        bytes += static_cast<std::int64_t>(step.bytes.size());
      }
      benchmark::DoNotOptimize(term.view().at(0, 0));
    }
  }
  // The total covers all iterations, as the library divides it by the whole measured time.
  state.SetBytesProcessed(bytes);
}
BENCHMARK(replay_all);

}  // namespace
