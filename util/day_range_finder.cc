#include "util/day_range_finder.h"

#include <algorithm>
#include <stdexcept>

#include "util/board_dates.h"
#include "util/trim.h"

namespace {

// How far back a probe looks for the previous dated article.
constexpr std::int64_t look_back_limit = 39;

// How many levels of the search a hint looks ahead: 63 probes, more than a
// session keeps in flight.
constexpr int hint_levels = 6;

std::string plain_form(std::chrono::year_month_day today, int days_back) {
  std::string date = get_date(today, days_back, false);
  date.erase(2, 1);
  return std::string(trim(date));
}

}  // namespace

std::optional<post_record> day_range_finder::fetch(std::int64_t index) {
  return ptt_bot->get_post(current_board, index, post_search_type, post_search, true);
}

void day_range_finder::hint(std::int64_t lo, std::int64_t hi) {
  // The probes of the next levels, nearest first, each with the index before
  // it, which its look-back fetches first.
  std::vector<std::int64_t> indexes;
  std::vector<std::pair<std::int64_t, std::int64_t>> level = {{lo, hi}}, next;
  for (int depth = 0; depth < hint_levels && !level.empty(); ++depth) {
    next.clear();
    for (const auto& [low, high] : level) {
      const std::int64_t probe = (low + high) / 2;
      indexes.push_back(probe);
      if (probe > 1) indexes.push_back(probe - 1);
      if (low < probe) next.emplace_back(low, probe - 1);
      if (probe < high) next.emplace_back(probe + 1, high);
    }
    level.swap(next);
  }
  ptt_bot->hint_next_posts(current_board, post_search_type, post_search, indexes);
}

std::string day_range_finder::search_text() const {
  std::string text = "在 ";
  text.append(current_board).append(" 板搜尋 ").append(post_search);
  return text;
}

std::pair<std::int64_t, std::int64_t> day_range_finder::find_post_range(
    std::chrono::year_month_day today, int day_ago) {
  std::int64_t newest_index = ptt_bot->get_newest_index(data_type::index_type::BBS, current_board,
                                                        post_search_type, post_search);
  if (newest_index < 0) {
    ptt_bot->log("取得 " + current_board + " 板最新文章編號失敗");
    throw std::runtime_error("無法取得 " + current_board + " 板搜尋 " + post_search +
                             " 的最新文章編號");
  }
  ptt_bot->log("取得 " + current_board + " 板最新文章編號: " + std::to_string(newest_index));
  // No results at all is far more likely a misspelt board than a board nobody
  // ever wrote on, so it is not reported as a quiet day.
  if (newest_index == 0)
    throw std::runtime_error(search_text() + " 沒有任何結果，請確認看板名稱是否正確");
  std::int64_t start = find_current_date_first(today, newest_index, day_ago, 1);
  std::int64_t end = day_ago > 0
                         ? find_current_date_first(today, newest_index, day_ago - 1, start) - 1
                         : newest_index;
  return {start, end};
}

std::int64_t day_range_finder::find_current_date_first(std::chrono::year_month_day today,
                                                       std::int64_t newest_index, int day_ago,
                                                       std::int64_t oldest_index) {
  const std::int32_t finish_target =
      get_target(today, plain_form(today, day_ago + 1), plain_form(today, day_ago));
  std::int64_t lo = std::max<std::int64_t>(oldest_index, 1);
  std::int64_t hi = newest_index;
  std::int64_t probe = (lo + hi) / 2;
  std::int64_t retry = 0;
  while (lo <= hi) {
    if (retry == 0) hint(lo, hi);
    std::optional<post_record> record = fetch(probe);
    if (!record)
      throw std::runtime_error("讀取 " + current_board + " 板搜尋結果第 " + std::to_string(probe) +
                               " 篇失敗");
    if (!record->list_date) {
      // Undated: walk forward from the low end, never past the interval.
      probe = lo + retry;
      ++retry;
      if (probe > hi)
        throw std::runtime_error(search_text() + " 的第 " + std::to_string(lo) + " 到 " +
                                 std::to_string(hi) + " 篇都沒有日期，找不到 " +
                                 get_date(today, day_ago) + " 的第一篇文章");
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
    std::int32_t current_target = get_target(today, earlier, later);

    if (current_target == finish_target) return probe;
    if (current_target > finish_target)
      hi = probe - 1;
    else
      lo = probe + 1;
    probe = (lo + hi) / 2;
  }
  return settle(today, lo, day_ago, oldest_index);
}

// No index matched: every index below `boundary` ranks below the pair (day
// before, day). So the first article dated the day or later is either the one
// just below `boundary`, when it carries such a date (the day's first article
// ranks low when the day before has no articles), or `boundary` itself (past the
// newest index when every article is older).
std::int64_t day_range_finder::settle(std::chrono::year_month_day today, std::int64_t boundary,
                                      int day_ago, std::int64_t oldest_index) {
  const std::int64_t before = boundary - 1;
  if (before < oldest_index || before < 1) return boundary;
  std::optional<post_record> record = fetch(before);
  if (!record || !record->list_date) return boundary;
  const bool reached = date_key(today, normalize_list_date(*record->list_date)) >=
                       date_key(today, plain_form(today, day_ago));
  return reached ? before : boundary;
}
