// Tally and report over a day of N articles by many authors from many IPs.
// Counters: text_MB is the text the tallies hold, heap_MB the heap they use
// (arena, lists and index), heap_per_text their ratio.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <random>
#include <string>
#include <vector>

#include "app/post_tally.h"
#include "app/report.h"

namespace {

std::vector<post_record> day_of_articles(std::int64_t count) {
  std::mt19937_64 random(42);
  const std::int64_t authors = std::max<std::int64_t>(count / 5, 1);
  const std::int64_t ips = std::max<std::int64_t>(count / 4, 1);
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

size_t text_held(const ordered_map& map) {
  size_t bytes = 0;
  for (const auto& entry : map) {
    bytes += entry.key.size();
    for (std::string_view value : entry.values) bytes += value.size();
  }
  return bytes;
}

void BM_TallyAndReport(benchmark::State& state) {
  const std::vector<post_record> records = day_of_articles(state.range(0));
  size_t text = 0, heap = 0;
  for (auto _ : state) {
    const size_t heap_before = mallinfo2().uordblks;
    post_tally tally;
    for (const post_record& record : records) tally.post_handler(record);
    report r;
    r.begin("1.0");
    r.append_board_section({"Food", 3, "12/14", 1, state.range(0), 1.5}, tally.author_list, tally.ip_list);
    benchmark::DoNotOptimize(r.publish_content().data());
    heap = mallinfo2().uordblks - heap_before;
    text = text_held(tally.author_list) + text_held(tally.ip_list) + r.publish_content().size();
  }
  state.counters["records"] = static_cast<double>(state.range(0));
  state.counters["text_MB"] = static_cast<double>(text) / 1e6;
  state.counters["heap_MB"] = static_cast<double>(heap) / 1e6;
  state.counters["heap_per_text"] = static_cast<double>(heap) / static_cast<double>(text);
}
BENCHMARK(BM_TallyAndReport)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
