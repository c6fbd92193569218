// Locates one day's articles among the search results of a board by binary
// search over their indices, comparing list dates only. Results run oldest
// first and list dates never decrease with the index.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "client/bbs_client.h"
#include "util/clock.h"

class day_range_finder {
 public:
  explicit day_range_finder(const local_clock& clock) : clock_(clock) {}

  // Read on every call; the board run sets the session and the condition.
  bbs_client* ptt_bot = nullptr;
  std::string current_board = "ALLPOST";
  data_type::post_search_type post_search_type = data_type::post_search_type::KEYWORD;
  std::string post_search;

  // First and last index of the articles dated `day_ago` days back. Throws
  // std::runtime_error when the newest index cannot be had or the day cannot be
  // located.
  std::pair<std::int64_t, std::int64_t> find_post_range(int day_ago);

  // Index of the first article dated `day_ago` days back: the dated article
  // whose nearest dated predecessor (within 39 places) is of the day before.
  std::int64_t find_current_date_first(std::int64_t newest_index, int day_ago,
                                       std::int64_t oldest_index = 1);

 private:
  std::optional<post_record> fetch(std::int64_t index);
  [[noreturn]] void fail_to_locate(int day_ago) const;

  const local_clock& clock_;
};
