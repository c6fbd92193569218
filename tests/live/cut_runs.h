// Whole runs of the tool whose link fails on the way, checked against the
// run that nothing cut: a board of three list pages of results with a reply,
// an announcement, a long article and deletions by the author and by a
// moderator; the scenario runner's run over the same records; and the post
// on "Test", read off the board's index.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/bbs_client.h"
#include "tests/live/live_test.h"
#include "tests/live/loopback_proxy.h"
#include "tests/live/tool_run.h"
#include "tests/scenario/run_scenario.h"

// Yesterday's k-th article's text: where a fault can find it.
std::string body_of(int k);

// Three list pages of results: 22 articles of the day before yesterday
// (1-22), 24 of yesterday (23-46) and 3 of today in its first minutes
// (47-49). Yesterday holds a reply, an announcement, a long article of four
// pages (35), and deletions by the author (31) and by a moderator (37).
std::vector<article> cut_run_board(std::string_view board);
// The records a scan hands over for the board's results, index 1 first.
std::vector<std::optional<post_record>> cut_run_records(std::string_view board);

bool is_reconnect_line(const std::string& line);
bool is_logout_line(const std::string& line);
// "連線中斷，0 秒後重新連線 (第 N 次)…", for pauses under half a second.
std::string reconnect_line(int attempt);

// Every account's password, and the daily limit the runs give.
inline constexpr std::string_view cut_run_password = "Recon123";
inline constexpr int cut_run_limit = 3;

class cut_run_test : public live_test {
 protected:
  // The board this test file runs on, loaded once with `accounts`.
  void load(std::string_view board, const std::vector<std::string>& accounts);

  // Options for a run through `proxy`, with short pauses.
  ptt_session_options options_through(const loopback_proxy& proxy);
  whole_run run(const std::string& account, const ptt_session_options& options);
  // The scenario runner's run over the same records: what an uncut run gives.
  scenario_outcome offline(const whole_run& live);
  std::vector<std::string> reconnect_lines() const;
  std::string report_title(const whole_run& live) const;
  // Entries of the board's index by `account` under `title`, with their text.
  std::vector<std::string> posted(const std::string& account, const std::string& title) const;

  // The run ended as an uncut run does: the same output, and the same log but
  // for the reconnect lines given (the attempt of each), a logout line when
  // `logs_logout`, and a new post when `may_post_again`; one copy of its
  // report on "Test", read off the board's index.
  void expect_as_uncut(const whole_run& live, const std::string& account, const std::vector<int>& attempts,
                       bool may_post_again, bool logs_logout = false);

  std::string board_;
};
