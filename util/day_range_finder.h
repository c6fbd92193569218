// Locates one day's articles among the search results of a board by binary
// search over their indices, comparing list dates only. Results run oldest
// first and list dates never decrease with the index.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/bbs_client.h"

class day_range_finder {
 public:
  // Read on every call; the board run sets the session and the condition.
  bbs_client* ptt_bot = nullptr;
  std::string current_board = "ALLPOST";
  data_type::post_search_type post_search_type = data_type::post_search_type::KEYWORD;
  std::string post_search;

  // First and last index of the articles dated `day_ago` days before `today`.
  // A day without articles gives an empty range, start = end + 1. Throws
  // std::runtime_error when the newest index cannot be had, when the search has
  // no results at all, when a probe yields no record, and when undated articles
  // hide the day.
  std::pair<std::int64_t, std::int64_t> find_post_range(std::chrono::year_month_day today,
                                                        int day_ago);

  // Index of the first article dated `day_ago` days before `today` or later,
  // among oldest_index..newest_index (newest_index + 1 when there is none). An
  // exact match is the dated article whose nearest dated predecessor (within 39
  // places) is of the day before.
  std::int64_t find_current_date_first(std::chrono::year_month_day today,
                                       std::int64_t newest_index, int day_ago,
                                       std::int64_t oldest_index = 1);

 private:
  std::optional<post_record> fetch(std::int64_t index);
  // Tells the session which indexes the search's next levels from lo..hi
  // may fetch (see bbs_client::hint_next_posts).
  void hint(std::int64_t lo, std::int64_t hi);
  // Where the search ends when no index matches exactly.
  std::int64_t settle(std::chrono::year_month_day today, std::int64_t boundary, int day_ago,
                      std::int64_t oldest_index);
  std::string search_text() const;
};
