// Whole runs of the tool whose link drops, through a proxy that cuts the
// connection at a chosen point: during login, the search, the day search, the
// scan (its first article, mid-page, a new page, a long article, its last, the
// deleted entries), the post (while typing, before and after the save) and
// logout; a link that goes silent; a scan that drops more often than the
// attempts. Every run must end as an uncut run does (the same report, the
// scenario runner's output for the same records), with a reconnect line per
// drop in its log and exactly one copy of its post on "Test". A link that
// never comes back fails in bounded time saying how far the scan got, and so
// does a new login that the service refuses; Ctrl-C ends a pause or a new
// login at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "app/report.h"
#include "client/interrupt.h"
#include "client/link/tcp_transport.h"
#include "tests/link/loopback_server.h"
#include "tests/live/live_test.h"
#include "tests/live/loopback_proxy.h"
#include "tests/live/tool_run.h"
#include "tests/scenario/run_scenario.h"
#include "util/board_dates.h"

namespace {

using data_type::post_delete_status;
using direction = loopback_proxy::direction;
using std::chrono::milliseconds;

constexpr std::string_view board = "Recon";
constexpr std::string_view password = "Recon123";
constexpr int limit = 3;
constexpr auto pause = milliseconds(50);  // before the first new connection

std::string two_digits(int n) {
  std::string text = n < 10 ? "0" : "";
  return text.append(std::to_string(n));
}

// Yesterday's k-th article's text: where a cut can find it.
std::string body_of(int k) { return "昨天第 " + two_digits(k) + " 篇的內文"; }

std::string long_body() {
  std::string body;
  for (int line = 1; line <= 80; ++line) body += "長文第 " + std::to_string(line) + " 行，一篇跨好幾頁的文章。\n";
  return body;
}

// Three list pages of results: 22 articles of the day before yesterday
// (1-22), 24 of yesterday (23-46) and 3 of today in its first minutes
// (47-49). Yesterday holds a reply, an announcement, a long article of four
// pages (35), and deletions by the author (31) and by a moderator (37).
std::vector<article> recon_board() {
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

// The records a scan hands over for the board's results, index 1 first.
std::vector<std::optional<post_record>> recon_records() {
  std::vector<std::optional<post_record>> records;
  for (const article& a : recon_board()) {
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

// Where a run's link is cut: a text as it travels (once `after` has gone the
// other way), or right after the scan has read `after_entries` entries (the
// link idle between two requests).
struct cut_point {
  const char* name;
  direction way = direction::to_client;
  std::string text;
  std::string after;
  int after_entries = 0;
  // The save key went out but the link was gone before the server's answer:
  // whether the server got to saving is its own, so the run may have to post
  // again (and says so).
  bool may_post_again = false;
  int reconnects = 1;
};

constexpr std::string_view save_key = "\x18\x0cs\r";  // Ctrl-X (and the redraw), then "s" Enter

const std::vector<cut_point>& cut_points() {
  auto at = [](const char* name, direction way, std::string text, std::string after = {}) {
    return cut_point{name, way, std::move(text), std::move(after), 0, false, 1};
  };
  const auto to_server = direction::to_server, to_client = direction::to_client;
  static const std::vector<cut_point> points = {
      cut_point{"uncut", to_client, "", "", 0, false, 0},
      at("login_before_the_password", to_server, ",\r"),
      at("login_after_the_password", to_server, std::string(password) + "\r"),
      at("login_at_the_main_menu", to_client, "【主功能表】"),
      at("the_search", to_server, "/(Recon)"),
      at("the_day_search", to_client, "[閒聊] 昨天 02"),  // the first probe's page
      at("the_scans_first_article", to_client, body_of(0)),
      at("mid_page", to_client, body_of(7)),
      // The list shows the entries around the one jumped to: the scan reads
      // 23-32 on one page, jumps to 33 and reads 33-42 on the next.
      at("the_first_article_of_a_new_page", to_client, body_of(10)),
      at("a_long_articles_last_page", to_client, "長文第 70 行"),
      cut_point{"between_two_articles", to_client, "", "", 10, false, 1},
      at("the_scans_last_article", to_client, body_of(23)),
      at("the_deleted_entries", to_server, "a-\r"),
      at("typing_the_post", to_server, "超貼工具原始碼"),
      at("just_before_the_save", to_server, "\x18\x0c"),  // the save menu asked for, not answered
      cut_point{"with_the_save_key", to_server, std::string(save_key), "", 0, true, 1},
      // The server answers the saved post with a bar that asks for any key.
      at("after_the_saved_post", to_client, "請按任意鍵繼續", std::string(save_key)),
      // The run is done: logout just ends, and the run still succeeded.
      cut_point{"logout", to_server, "g\r\x0c", "", 0, false, 0},
  };
  return points;
}

// An account for each run: each posts its own copy of the report.
std::string account_of(std::size_t cut) { return "rcrun" + std::to_string(cut); }
const char* const other_accounts[] = {"rcdrops",  "rcsilent",  "rcrefused", "rcpause",
                                      "rclogin", "rcchanged", "rcsilence"};

std::vector<std::string> recon_accounts() {
  std::vector<std::string> accounts(std::begin(other_accounts), std::end(other_accounts));
  for (std::size_t cut = 0; cut < cut_points().size(); ++cut) accounts.push_back(account_of(cut));
  return accounts;
}

class reconnect_live : public live_test {
 protected:
  reconnect_live()
      : live_test({std::string(board), "rcmod", recon_accounts(), std::string(password), "重連", recon_board()}) {}

  // Options for a run through `proxy`, with short pauses.
  ptt_session_options options_through(const loopback_proxy& proxy) {
    ptt_session_options options = telnet_options(proxy.port());
    options.first_pause = pause;
    return options;
  }

  whole_run run(const std::string& account, const ptt_session_options& options) {
    // A test may run again against the same server, which keeps what it posted before.
    earlier_reports_ = reports_of(account, taipei_today()).size();
    return run_tool({std::string(board), std::to_string(limit), account, std::string(password), ""},
                    [&] { return std::make_unique<ptt_session>(options); });
  }

  // The scenario runner's run over the same records: what an uncut run gives.
  scenario_outcome offline(const whole_run& live) {
    scenario script;
    script.name = "the records of " + std::string(board);
    script.today = live.today;
    script.replies = live.replies;
    script.results = recon_records();
    script.newest_index = static_cast<std::int64_t>(script.results.size());
    script.elapsed = live.elapsed;
    return run_scenario(script);
  }

  std::vector<std::string> reconnect_lines() const {
    std::vector<std::string> lines;
    std::copy_if(log_.begin(), log_.end(), std::back_inserter(lines), is_reconnect_line);
    return lines;
  }

  // The reports `account` posted for a run on `today`.
  std::vector<std::string> reports_of(const std::string& account, std::chrono::year_month_day today) const {
    return peer().articles_on("Test", account, make_title(board, get_date(today, 1)));
  }

  // The run ended as an uncut run does: the same output, and the same log
  // but for a line per reconnect; one copy of its report on "Test".
  void expect_as_uncut(const whole_run& live, const std::string& account, int reconnects, bool may_post_again) {
    ASSERT_EQ(live.status, 0) << live.err;
    EXPECT_EQ(live.err, "");
    scenario_outcome uncut = offline(live);
    if (auto difference = stdout_difference(uncut.out, live.out)) ADD_FAILURE() << *difference;
    // A new connection starts its count afresh: each drop is the first.
    EXPECT_EQ(reconnect_lines(), std::vector<std::string>(static_cast<std::size_t>(reconnects),
                                                          "連線中斷，0 秒後重新連線 (第 1 次)…"))
        << testing::PrintToString(log_);
    std::vector<std::string> rest;
    for (const std::string& line : log_)
      if (!is_reconnect_line(line) && !(may_post_again && line == "發文沒有完成，重新發文")) rest.push_back(line);
    EXPECT_EQ(rest, uncut.session.log);

    auto posted = reports_of(account, live.today);
    ASSERT_EQ(posted.size(), earlier_reports_ + 1);
    ASSERT_TRUE(uncut.session.posted);
    EXPECT_EQ(body_lines(posted.back()), saved_lines(uncut.session.posted->content)) << posted.back();
  }

  std::size_t earlier_reports_ = 0;  // of the account of the last run
};

class cut_run : public reconnect_live, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(cut_run, ends_as_an_uncut_run_with_one_copy_of_the_post) {
  const std::size_t index = GetParam();
  const cut_point& cut = cut_points()[index];
  loopback_proxy proxy(peer().big5_port);
  if (!cut.text.empty()) proxy.cut_at(cut.way, cut.text, cut.after);
  ptt_session_options options = options_through(proxy);
  if (cut.after_entries > 0)
    options.progress = [&proxy, &cut](std::int64_t done, std::int64_t) {
      if (done == cut.after_entries && proxy.cuts() == 0) proxy.cut_now();
    };

  whole_run live = run(account_of(index), options);
  EXPECT_EQ(proxy.cuts(), !cut.text.empty() || cut.after_entries > 0 ? 1 : 0) << "the cut did not fall where it should";
  expect_as_uncut(live, account_of(index), cut.reconnects, cut.may_post_again);
}

INSTANTIATE_TEST_SUITE_P(at, cut_run, ::testing::Range<std::size_t>(0, cut_points().size()),
                         [](const auto& info) { return std::string(cut_points()[info.param].name); });

// A long scan on a poor link: each drop after the scan got further is a new
// one, with its own attempts, however many came before.
TEST_F(reconnect_live, a_scan_goes_on_through_more_drops_than_attempts) {
  loopback_proxy proxy(peer().big5_port);
  ptt_session_options options = options_through(proxy);
  const std::vector<std::int64_t> drops = {3, 7, 11, 15, 19};
  options.progress = [&](std::int64_t done, std::int64_t) {
    if (std::find(drops.begin(), drops.end(), done) != drops.end() && proxy.cuts() < static_cast<int>(drops.size()))
      proxy.cut_now();
  };
  const std::string account = "rcdrops";
  whole_run live = run(account, options);
  EXPECT_EQ(proxy.cuts(), static_cast<int>(drops.size()));
  expect_as_uncut(live, account, static_cast<int>(drops.size()), false);
}

// A link that goes silent (a network that drops packets, a NAT that forgot
// the connection) is given up after a wait without a byte, and made again.
TEST_F(reconnect_live, a_silent_link_is_given_up_and_made_again) {
  loopback_proxy proxy(peer().big5_port);
  ptt_session_options options = options_through(proxy);
  options.progress = [&](std::int64_t done, std::int64_t) {
    if (done == 10 && proxy.cuts() == 0) proxy.stall(true);
  };
  // The new connection passes: the silent one is closed for good first.
  options.write_log = [&](std::string_view line) {
    log_.emplace_back(line);
    if (!is_reconnect_line(log_.back())) return;
    proxy.cut_now();
    proxy.stall(false);
  };
  const std::string account = "rcsilence";
  whole_run live = run(account, options);
  expect_as_uncut(live, account, 1, false);
}

// After the attempts, the run fails saying how far the scan got; logout
// then ends at once, and nothing is posted.
TEST_F(reconnect_live, a_link_that_never_comes_back_fails_after_the_attempts) {
  struct never_back {
    const char* name;
    const char* account;
    bool refused;  // no connection at all; otherwise connections that stay silent
  };
  for (const never_back& way : {never_back{"silent", "rcsilent", false}, never_back{"refused", "rcrefused", true}}) {
    SCOPED_TRACE(way.name);
    log_.clear();
    loopback_proxy proxy(peer().big5_port);
    ptt_session_options options = options_through(proxy);
    std::atomic<bool> gone = false;
    refusing_port nothing;
    int through_the_proxy = 0;
    options.connect = [&, through_proxy = options.connect, to_nothing = telnet_options(nothing.port()).connect] {
      if (gone && way.refused) return to_nothing();
      ++through_the_proxy;
      return through_proxy();
    };
    options.progress = [&](std::int64_t done, std::int64_t) {
      if (done != 10 || gone) return;
      gone = true;
      if (!way.refused) proxy.stall(true);
      proxy.cut_now();
    };

    whole_run live = run(way.account, options);
    proxy.stall(false);
    EXPECT_EQ(live.status, exit_failure);
    EXPECT_NE(live.err.find("連線中斷，重新連線 3 次仍無法讀取文章；已讀完第 23 到第 32 篇 (共 24 篇中的 10 篇)"),
              std::string::npos)
        << live.err;
    EXPECT_EQ(reconnect_lines(), (std::vector<std::string>{"連線中斷，0 秒後重新連線 (第 1 次)…",
                                                            "連線中斷，0 秒後重新連線 (第 2 次)…",
                                                            "連線中斷，0 秒後重新連線 (第 3 次)…"}));
    // The attempts, and nothing more for logout.
    EXPECT_EQ(through_the_proxy, way.refused ? 1 : 4);
    EXPECT_EQ(live.out.substr(live.out.size() - std::string("按 Enter 結束").size()), "按 Enter 結束");
    EXPECT_EQ(reports_of(way.account, live.today).size(), earlier_reports_);
  }
}

// The password changed while the scan ran: the service refuses the new
// login, and the run ends at once rather than try the password again.
TEST_F(reconnect_live, a_refused_login_on_a_new_connection_ends_the_tries) {
  const std::string account = "rcchanged";
  peer().add_user(account, password, "重連");
  loopback_proxy proxy(peer().big5_port);
  ptt_session_options options = options_through(proxy);
  options.progress = [&](std::int64_t done, std::int64_t) {
    if (done != 5 || proxy.cuts() > 0) return;
    peer().add_user(account, "Changed99", "重連");
    proxy.cut_now();
  };
  whole_run live = run(account, options);
  EXPECT_EQ(live.status, exit_failure);
  EXPECT_NE(live.err.find("已讀完第 23 到第 27 篇 (共 24 篇中的 5 篇)"), std::string::npos) << live.err;
  EXPECT_NE(live.err.find("密碼不對"), std::string::npos) << live.err;
  EXPECT_EQ(reconnect_lines().size(), 1u) << testing::PrintToString(log_);
  EXPECT_EQ(proxy.connections(), 2);
}

// Ctrl-C during the pause before a new connection, and during the new
// connection's login, ends the run at once: no other connection is made, no
// post, and logout does not wait on the half-made link.
TEST_F(reconnect_live, ctrl_c_during_a_pause_or_a_new_login_ends_the_run) {
  sigint_catcher catcher;
  struct stop {
    const char* name;
    const char* account;
    bool in_login;
  };
  for (const stop& when : {stop{"the pause", "rcpause", false}, stop{"the new login", "rclogin", true}}) {
    SCOPED_TRACE(when.name);
    log_.clear();
    loopback_proxy proxy(peer().big5_port);
    ptt_session_options options = options_through(proxy);
    // Long enough that a run that went on after it would not end as checked.
    if (!when.in_login) options.first_pause = std::chrono::seconds(60);
    std::thread ctrl_c;
    options.write_log = [&](std::string_view line) {
      log_.emplace_back(line);
      if (!is_reconnect_line(log_.back()) || ctrl_c.joinable()) return;
      if (when.in_login) {
        proxy.stall(true);  // the new connection stays silent
        return;
      }
      // A while into the pause, or, on a slow machine, before it: either way
      // the pause must end at once.
      ctrl_c = std::thread([] {
        std::this_thread::sleep_for(milliseconds(200));
        raise_interrupt();
      });
    };
    int connections = 0;
    options.connect = [&, through_proxy = options.connect] {
      auto link = through_proxy();
      if (++connections == 2 && when.in_login) raise_interrupt();  // the new login's wait sees it
      return link;
    };
    options.progress = [&proxy](std::int64_t done, std::int64_t) {
      if (done == 5 && proxy.cuts() == 0) proxy.cut_now();
    };

    whole_run live = run(when.account, options);
    if (ctrl_c.joinable()) ctrl_c.join();
    proxy.stall(false);
    EXPECT_EQ(live.status, exit_interrupted) << live.err;
    EXPECT_EQ(connections, when.in_login ? 2 : 1);
    EXPECT_EQ(reconnect_lines().size(), 1u);
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "登出時 PTT 沒有照常回應，已直接關閉連線"), 0)
        << testing::PrintToString(log_);
    EXPECT_FALSE(interrupt_pending());
    EXPECT_EQ(reports_of(when.account, live.today).size(), earlier_reports_);
  }
}

}  // namespace
