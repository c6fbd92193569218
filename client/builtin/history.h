// A made-up history of one board's articles as the ALLPOST keyword search lists
// them: several days ending today, index 1 oldest. Nothing is stored per article;
// each record is worked out from its index, so histories of millions cost only a
// few bytes per day.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/bbs_client.h"

struct builtin_history_options {
  int days = 7;                        // calendar days of history, today included
  std::int64_t articles_per_day = 40;  // average over the full days
  int daily_spread_percent = 30;       // how far a full day may stray from the average
  std::optional<std::int64_t> newest_index = std::nullopt;  // exact size of the history, when set
};

class builtin_history {
 public:
  // Throws std::invalid_argument when the options make no history.
  builtin_history(std::string_view board, std::chrono::year_month_day today,
                  const builtin_history_options& options);

  const std::string& board() const { return board_; }
  std::chrono::year_month_day today() const { return today_; }
  std::int64_t newest_index() const { return total_; }

  // Overwrites every field of `out` with the record at `index`, reusing its
  // strings' storage; false (and `out` untouched) when index is outside 1..newest.
  bool fill(std::int64_t index, post_record& out) const;
  std::optional<post_record> record(std::int64_t index) const;

 private:
  struct day_plan {
    std::int64_t first = 0;  // offset of the day's first article
    std::int64_t count = 0;
    std::int64_t slot_mul = 1, slot_add = 0;      // shuffles positions into slots
    std::int64_t author_mul = 1, author_add = 0;  // maps the day's authors into the pool
    std::int64_t heavy_authors = 0, heavy_slots = 0;
    int heavy_shift = 0;
    std::string label;  // list date, e.g. " 1/05"
  };

  void plan_counts(const builtin_history_options& options);
  void plan_day(day_plan& day, std::chrono::year_month_day date, std::uint64_t day_seed) const;
  void write_author(std::int64_t author, bool id_only, post_record& out) const;
  void write_ip(std::int64_t author, std::int64_t day, std::uint64_t h, post_record& out) const;

  std::string board_;
  std::chrono::year_month_day today_;
  std::uint64_t seed_ = 0;
  std::int64_t total_ = 0;
  std::int64_t author_pool_ = 0;  // regular authors; heavy posters come after them
  std::int64_t heavy_pool_ = 0;
  std::int64_t ip_pool_ = 0;
  std::vector<day_plan> days_;
};
