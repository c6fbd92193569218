// A fixed-day session of the built-in board service, helpers to read its
// records, and the report of a board run over it.
#pragma once

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/board_run.h"
#include "client/builtin/board_service.h"
#include "tests/fixed_clock.h"
#include "tests/scenario/scripted_console.h"

namespace builtin_test {

using namespace std::chrono;

constexpr auto bbs = data_type::index_type::BBS;
constexpr auto keyword = data_type::post_search_type::KEYWORD;

constexpr year_month_day march_15{year{2024}, March, day{15}};

inline std::string label(year_month_day date) {
  unsigned m = static_cast<unsigned>(date.month());
  unsigned d = static_cast<unsigned>(date.day());
  char text[8];
  std::snprintf(text, sizeof text, "%2u/%02u", m, d);
  return text;
}

inline year_month_day days_before(year_month_day date, int n) {
  return year_month_day{sys_days{date} - days{n}};
}

// One record as text, so that records compare and print in one step.
inline std::string show(const std::optional<post_record>& r) {
  if (!r) return "<none>";
  return r->author + "|" + r->title.value_or("-") + "|" +
         std::to_string(static_cast<int>(r->delete_status)) + "|" + r->ip.value_or("-") + "|" +
         r->list_date.value_or("-");
}

// The title search for a board's articles: "(board)".
inline std::string condition(std::string_view board) { return "(" + std::string(board) + ")"; }

struct session {
  explicit session(year_month_day day, builtin_history_options options = {})
      : clock(day),
        service(
            clock, [this](std::string_view line) { lines.emplace_back(line); }, options) {
    service.login("moderator", "secret");
  }

  std::int64_t newest(std::string_view board = "Gossiping") {
    return service.get_newest_index(bbs, "ALLPOST", keyword, condition(board));
  }

  std::vector<std::optional<post_record>> crawl(std::int64_t start, std::int64_t end,
                                                std::string_view board = "Gossiping") {
    std::vector<std::optional<post_record>> seen;
    service.crawl_board(
        bbs, [&](const std::optional<post_record>& r) { seen.push_back(r); }, "ALLPOST", start, end,
        keyword, condition(board), false);
    return seen;
  }

  std::vector<std::optional<post_record>> crawl_all(std::string_view board = "Gossiping") {
    return crawl(1, newest(board), board);
  }

  fixed_clock clock;
  std::vector<std::string> lines;
  builtin_board_service service;
};

// The report a moderator reads of yesterday on Gossiping at `limit` titles a day.
inline std::string report_of(session& s, std::int64_t limit) {
  scripted_console user({});
  detection run(s.service, user, s.clock, run_settings{});
  run_board(run, "Gossiping", limit);
  return run.publish_report.publish_content();
}

inline std::vector<std::string> shown(const std::vector<std::optional<post_record>>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(show(r));
  return out;
}

inline std::string account_of(const post_record& r) {
  return r.author.substr(0, r.author.find(' '));
}

}  // namespace builtin_test
