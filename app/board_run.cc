#include "app/board_run.h"

#include <stdexcept>
#include <string>

#include "util/board_dates.h"

void run_board(detection& run, std::string_view board, std::int64_t max_post) {
  run.finder.ptt_bot = &run.session;
  run.finder.post_search = "(" + std::string(board) + ")";
  run.publish_report.begin(run.session.V());
  const double start_time = run.clock.seconds();
  // One reading for the whole run: a run that crosses midnight still searches,
  // dates and titles one day.
  run.today = run.clock.today();
  run.tally.clear();

  const std::string current_date = get_date(run.today, run.dayAgo);
  run.session.log("開始 " + std::string(board) + " 板昨天的超貼偵測");
  run.session.log("日期: " + current_date);
  run.doing = "找出 " + current_date + " 的文章在 " + run.finder.current_board + " 搜尋「" + run.finder.post_search +
              "」結果中的編號";
  const auto [start, end] = run.finder.find_post_range(run.today, run.dayAgo);
  run.session.log("編號範圍 " + std::to_string(start) + " ~ " + std::to_string(end));

  run.doing = "讀取 " + run.finder.current_board + " 搜尋「" + run.finder.post_search + "」的第 " +
              std::to_string(start) + " 到第 " + std::to_string(end) + " 篇";
  run.session.crawl_board(
      data_type::index_type::BBS,
      [&run](const std::optional<post_record>& record) { run.tally.post_handler(record); },
      run.finder.current_board, start, end, run.finder.post_search_type, run.finder.post_search,
      true);
  const double end_time = run.clock.seconds();

  run.publish_report.append_board_section(
      {board, max_post, current_date, start, end, end_time - start_time}, run.tally.author_list,
      run.tally.ip_list);

  if (run.ask) {
    run.doing = "詢問是否發佈";
    run.user.write("要發佈嗎? [Y]");
    std::optional<std::string> reply = run.user.read_line();
    if (!reply) throw std::runtime_error("輸入已結束，未回答是否發佈");
    for (char& c : *reply) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    run.publish = reply->empty() || *reply == "y";
  }
}
