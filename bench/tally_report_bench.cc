// Tally and report over a day of N articles by many authors from many IPs.
// Counters: text_MB is the text held (keys, titles, IP lines as the text they
// stand for, and the report), peak_MB the growth of the process's peak
// resident memory over the tally and report, peak_per_text their ratio.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/post_tally.h"
#include "app/report.h"

namespace {

std::vector<post_record> day_of_articles(std::int64_t count) {
  std::mt19937_64 random(42);
  // Two articles an author on average, three an IP: most stay under a limit of 3.
  const std::int64_t authors = std::max<std::int64_t>(count / 2, 1);
  const std::int64_t ips = std::max<std::int64_t>(count / 3, 1);
  std::vector<post_record> records(static_cast<size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    post_record& r = records[static_cast<size_t>(i)];
    std::int64_t author = static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(authors));
    std::int64_t ip = static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(ips));
    r.author = "user" + std::to_string(author) + " (暱稱" + std::to_string(author % 97) + ")";
    int kind = static_cast<int>(random() % 100);
    r.title = (kind < 10 ? "R: [問題] 請問這家店還有開嗎 " : "[問題] 請問這家店還有開嗎 ") + std::to_string(i);
    if (kind == 10) r.title = "[公告] 板規修訂";
    r.delete_status = kind == 11   ? data_type::post_delete_status::AUTHOR
                      : kind == 12 ? data_type::post_delete_status::MODERATOR
                                   : data_type::post_delete_status::NOT_DELETED;
    if (kind != 13) r.ip = "10." + std::to_string(ip >> 16 & 255) + "." + std::to_string(ip >> 8 & 255) + "." + std::to_string(ip & 255);
    r.list_date = "12/14";
  }
  return records;
}

size_t text_size(std::string_view title) { return title.size(); }
size_t text_size(const ip_line& line) { return line.author.size() + 7 + line.title.size(); }

template <typename Value>
size_t text_held(const ordered_map<Value>& map) {
  size_t bytes = 0;
  for (const auto& entry : map) {
    bytes += entry.key.size();
    for (const Value& value : map.values(entry)) bytes += text_size(value);
  }
  return bytes;
}

// Resident memory in bytes: the current figure and the peak since the last reset.
size_t status_kilobytes(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field)) return std::stoul(line.substr(std::strlen(field))) * 1024;
  return 0;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_TallyAndReport(benchmark::State& state) {
  const std::vector<post_record> records = day_of_articles(state.range(0));
  size_t text = 0, peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    reset_peak();
    const size_t resident_before = status_kilobytes("VmRSS:");
    state.ResumeTiming();
    post_tally tally;
    for (const post_record& record : records) tally.post_handler(record);
    report r;
    r.begin("1.0");
    r.append_board_section({"Food", state.range(1), "12/14", 1, state.range(0), 1.5}, tally.author_list,
                           tally.ip_list);
    benchmark::DoNotOptimize(r.publish_content().data());
    state.PauseTiming();
    peak = status_kilobytes("VmHWM:") - resident_before;
    text = text_held(tally.author_list) + text_held(tally.ip_list) + r.publish_content().size();
    state.ResumeTiming();
  }
  state.counters["text_MB"] = static_cast<double>(text) / 1e6;
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
  state.counters["peak_per_text"] = static_cast<double>(peak) / static_cast<double>(text);
}
// Second argument: the daily limit. With 0 every author and IP is listed, the
// largest report the tally can give.
BENCHMARK(BM_TallyAndReport)
    ->ArgNames({"records", "limit"})
    ->Args({10'000, 3})
    ->Args({100'000, 3})
    ->Args({1'000'000, 3})
    ->Args({1'000'000, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
