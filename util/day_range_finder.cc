#include "util/day_range_finder.h"

#include <stdexcept>

#include "util/board_dates.h"
#include "util/trim.h"

namespace {

// How far back a probe looks for the previous dated article.
constexpr std::int64_t look_back_limit = 39;

std::string plain_form(const local_clock& clock, int days_back) {
  std::string date = get_date(clock, days_back, false);
  date.erase(2, 1);
  return std::string(trim(date));
}

}  // namespace

std::optional<post_record> day_range_finder::fetch(std::int64_t index) {
  return ptt_bot->get_post(current_board, index, post_search_type, post_search, true);
}

void day_range_finder::fail_to_locate(int day_ago) const {
  throw std::runtime_error("在 " + current_board + " 板搜尋 " + post_search + " 的結果中找不到 " +
                           get_date(clock_, day_ago) + " 的第一篇文章");
}

std::pair<std::int64_t, std::int64_t> day_range_finder::find_post_range(int day_ago) {
  std::int64_t newest_index = ptt_bot->get_newest_index(data_type::index_type::BBS, current_board,
                                                        post_search_type, post_search);
  if (newest_index < 0) {
    ptt_bot->log("取得 " + current_board + " 板最新文章編號失敗");
    throw std::runtime_error("無法取得 " + current_board + " 板搜尋 " + post_search +
                             " 的最新文章編號");
  }
  ptt_bot->log("取得 " + current_board + " 板最新文章編號: " + std::to_string(newest_index));
  std::int64_t start = find_current_date_first(newest_index, day_ago, 1);
  std::int64_t end =
      day_ago > 0 ? find_current_date_first(newest_index, day_ago - 1, start) - 1 : newest_index;
  return {start, end};
}

std::int64_t day_range_finder::find_current_date_first(std::int64_t newest_index, int day_ago,
                                                       std::int64_t oldest_index) {
  const std::int32_t finish_target =
      get_target(clock_, plain_form(clock_, day_ago + 1), plain_form(clock_, day_ago));
  std::int64_t lo = oldest_index;
  std::int64_t hi = newest_index;
  std::int64_t probe = (lo + hi) / 2;
  std::int64_t retry = 0;
  for (;;) {
    if (probe < 1) fail_to_locate(day_ago);
    std::optional<post_record> record = fetch(probe);
    if (!record)
      throw std::runtime_error("讀取 " + current_board + " 板搜尋結果第 " + std::to_string(probe) +
                               " 篇失敗");
    if (!record->list_date) {
      // Undated: walk forward from the low end, never past the interval.
      probe = lo + retry;
      ++retry;
      if (probe > hi) fail_to_locate(day_ago);
      continue;
    }
    retry = 0;

    std::optional<std::string> previous_date;
    for (std::int64_t i = 1; i <= look_back_limit && probe - i > 0; ++i) {
      std::optional<post_record> previous = fetch(probe - i);
      if (previous && previous->list_date) {
        previous_date = previous->list_date;
        break;
      }
    }
    std::string earlier = previous_date ? normalize_list_date(*previous_date) : "0000";
    std::string later = normalize_list_date(*record->list_date);
    std::int32_t current_target = get_target(clock_, earlier, later);

    if (current_target == finish_target) return probe;
    if (current_target > finish_target)
      hi = probe - 1;
    else
      lo = probe + 1;
    if (lo > hi) fail_to_locate(day_ago);
    probe = (lo + hi) / 2;
  }
}
