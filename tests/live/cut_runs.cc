#include "tests/live/cut_runs.h"

#include <algorithm>

#include "app/report.h"
#include "util/board_dates.h"

namespace {

using data_type::post_delete_status;

std::string two_digits(int n) {
  std::string text = n < 10 ? "0" : "";
  return text.append(std::to_string(n));
}

std::string long_body() {
  std::string body;
  for (int line = 1; line <= 80; ++line) body += "長文第 " + std::to_string(line) + " 行，一篇跨好幾頁的文章。\n";
  return body;
}

}  // namespace

std::string body_of(int k) { return "昨天第 " + two_digits(k) + " 篇的內文"; }

std::vector<article> cut_run_board(std::string_view board) {
  const std::string b(board);
  std::vector<article> articles;
  const char* ids[] = {"rcamy", "rcben", "rccat", "rcdan"};
  const char* nicks[] = {"艾咪", "阿班", "貓咪", "阿丹"};
  const char* ips[] = {"10.1.0.1", "10.1.0.2", "10.1.0.1", "10.1.0.4"};
  for (int k = 0; k < 22; ++k) {
    const int who = k % 2;
    articles.push_back({b, 2, two_digits(1 + k / 2) + ":" + two_digits(k % 2 * 30) + ":00", ids[who], nicks[who],
                        ips[who], "[閒聊] 舊文 " + two_digits(k), "", "舊文的內文"});
  }
  for (int k = 0; k < 24; ++k) {
    const int who = k % 7 == 6 ? 3 : k % 3;
    const int minutes = 8 * 60 + k * 20;
    article a{b, 1, two_digits(minutes / 60) + ":" + two_digits(minutes % 60) + ":00", ids[who], nicks[who],
              ips[who], "[閒聊] 昨天 " + two_digits(k), "", body_of(k)};
    if (k == 3) a.title = "Re: [閒聊] 昨天 02";
    if (k == 5) a.author = "rcmod", a.nick = "板主", a.title = "[公告] 板規";
    if (k == 8) a.deleted = "author";
    if (k == 12) a.title = "[心得] 很長的文章", a.body = long_body();
    if (k == 14) a.deleted = "moderator";
    articles.push_back(a);
  }
  for (int k = 0; k < 3; ++k)
    articles.push_back({b, 0, "00:0" + std::to_string(k + 1) + ":00", ids[k], nicks[k], ips[k],
                        "[閒聊] 今天 " + two_digits(k), "", "今天"});
  return articles;
}

std::vector<std::optional<post_record>> cut_run_records(std::string_view board) {
  std::vector<std::optional<post_record>> records;
  for (const article& a : cut_run_board(board)) {
    post_record r;
    r.list_date = list_date_of(a);
    r.title = a.title.starts_with("Re: ") ? "R: " + a.title.substr(4) : a.title;
    if (a.deleted.empty()) {
      r.author = a.author + " (" + a.nick + ")";
      r.ip = a.ip;
    } else {
      r.author = a.author;
      r.delete_status = a.deleted == "author" ? post_delete_status::AUTHOR : post_delete_status::MODERATOR;
    }
    records.push_back(r);
  }
  return records;
}

bool is_reconnect_line(const std::string& line) {
  return line.starts_with("連線中斷，") && line.find("重新連線 (第 ") != std::string::npos;
}

bool is_logout_line(const std::string& line) { return line.starts_with("登出時 "); }

std::string reconnect_line(int attempt) { return "連線中斷，0 秒後重新連線 (第 " + std::to_string(attempt) + " 次)…"; }

void cut_run_test::load(std::string_view board, const std::vector<std::string>& accounts) {
  board_ = std::string(board);
  if (peer().has_board(board)) return;
  for (const std::string& account : accounts) peer().add_user(account, cut_run_password, "重連");
  peer().add_board(board, "rcmod");
  peer().load(cut_run_board(board));
}

ptt_session_options cut_run_test::options_through(const loopback_proxy& proxy) {
  ptt_session_options options = telnet_options(proxy.port());
  options.first_pause = std::chrono::milliseconds(50);
  return options;
}

whole_run cut_run_test::run(const std::string& account, const ptt_session_options& options) {
  return run_tool({board_, std::to_string(cut_run_limit), account, std::string(cut_run_password), ""},
                  [&] { return std::make_unique<ptt_session>(options); });
}

scenario_outcome cut_run_test::offline(const whole_run& live) {
  return run_offline(live, "the records of " + board_, cut_run_records(board_));
}

std::vector<std::string> cut_run_test::reconnect_lines() const {
  std::vector<std::string> lines;
  std::copy_if(log_.begin(), log_.end(), std::back_inserter(lines), is_reconnect_line);
  return lines;
}

std::string cut_run_test::report_title(const whole_run& live) const {
  return make_title(board_, get_date(live.today, 1));
}

std::vector<std::string> cut_run_test::posted(const std::string& account, const std::string& title) const {
  std::vector<std::string> texts;
  for (const listed_article& entry : peer().index_of("Test"))
    if (entry.owner == account && entry.title == title)
      texts.push_back(peer().read_text(peer().board_path("Test") + "/" + entry.file).value_or(""));
  return texts;
}

void cut_run_test::expect_as_uncut(const whole_run& live, const std::string& account, const std::vector<int>& attempts,
                                   bool may_post_again, bool logs_logout) {
  ASSERT_EQ(live.status, 0) << live.err << testing::PrintToString(log_);
  EXPECT_EQ(live.err, "");
  scenario_outcome uncut = offline(live);
  if (auto difference = stdout_difference(uncut.out, live.out)) ADD_FAILURE() << *difference;
  std::vector<std::string> expected;
  for (int attempt : attempts) expected.push_back(reconnect_line(attempt));
  EXPECT_EQ(reconnect_lines(), expected) << testing::PrintToString(log_);
  EXPECT_EQ(std::count_if(log_.begin(), log_.end(), is_logout_line), logs_logout ? 1 : 0)
      << testing::PrintToString(log_);
  std::vector<std::string> rest;
  for (const std::string& line : log_)
    if (!is_reconnect_line(line) && !is_logout_line(line) && !(may_post_again && line == "發文沒有完成，重新發文"))
      rest.push_back(line);
  EXPECT_EQ(rest, uncut.session.log);

  // The board's index, not its files: an edit that a drop cut off leaves a
  // file that the index never lists.
  const std::vector<std::string> copies = posted(account, report_title(live));
  ASSERT_EQ(copies.size(), 1u);
  ASSERT_TRUE(uncut.session.posted);
  EXPECT_EQ(body_lines(copies[0]), saved_lines(uncut.session.posted->content)) << copies[0];
}
