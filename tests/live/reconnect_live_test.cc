// Whole runs of the tool whose link fails, through a proxy that closes,
// resets or kills the connection at a chosen point: before the login screen
// (the banner, the telnet negotiation, the screen itself), during login, the
// search, the day search, the scan (its first article, mid-page, a new page,
// a long article, its last, the deleted entries), the post (while typing,
// before and after the save) and logout; a link that goes dead mid-frame,
// between a request's keys and its answer, during a new login before and
// after its main menu, and twice in a row; a scan that drops more often than
// the attempts. Every run must end as an uncut run does (the same report, the
// scenario runner's output for the same records), with a reconnect line per
// drop in its log and exactly one copy of its post on "Test". A link that
// never comes back fails in bounded time saying how far the scan got, and so
// does a new login that the service refuses; Ctrl-C ends a pause or a new
// login at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <atomic>
#include <thread>

#include "client/link/tcp_transport.h"
#include "tests/client/link/loopback_server.h"
#include "tests/live/cut_runs.h"
#include "util/interrupt.h"

namespace {

using direction = loopback_proxy::direction;
using failure = loopback_proxy::failure;
using fault = loopback_proxy::fault;
using std::chrono::milliseconds;

constexpr std::string_view board = "Recon";

// Where a run's link fails: faults set before the run, and one more once the
// scan has read `after_entries` entries (`then`; without it the link is
// closed at once, idle between two requests).
struct cut_point {
  const char* name;
  std::vector<fault> faults = {};
  int after_entries = 0;
  std::optional<fault> then = std::nullopt;
  // The attempt of each reconnect: a drop after progress is a new one (1), a
  // drop of the new connection before it got anywhere its next try.
  std::vector<int> attempts = {1};
  // The save key went out but the link was gone before the server's answer:
  // whether the server got to saving is its own, so the run may have to post
  // again (and says so).
  bool may_post_again = false;
  // The cut falls in logout: a logout that did not end with PTT's goodbye
  // says so in the log.
  bool logs_logout = false;

  int fires() const { return static_cast<int>(faults.size()) + (after_entries > 0 ? 1 : 0); }
};

// "s" Enter, right after the telnet NOPs that end the save menu's request
// (Ctrl-X, sent ahead with the text).
constexpr std::string_view save_key = "\xff\xf1s\r";
// The search's keys, the redraw asked for with them included.
const std::string search_keys = "/(Recon)\r$\x0c";

// A fault at a text as it travels (once `after` has gone the other way).
fault at(direction way, std::string text, std::string after = {}, failure kind = failure::close,
         int from_connection = 1) {
  return fault{way, std::nullopt, std::move(text), std::move(after), from_connection, kind};
}
fault dies_at(direction way, std::string text, int from_connection = 1) {
  return at(way, std::move(text), {}, failure::stall, from_connection);
}

const std::vector<cut_point>& cut_points() {
  const auto to_server = direction::to_server, to_client = direction::to_client;
  auto closes = [](const char* name, fault f) { return cut_point{.name = name, .faults = {std::move(f)}}; };
  static const std::vector<cut_point> points = {
      cut_point{.name = "uncut", .attempts = {}},
      // Before the login screen: a new connection like after any drop. The
      // server's banner, its telnet negotiation either way, its login screen.
      closes("before_login_in_the_banner", fault{to_client, 10, {}, {}, 1, failure::close}),
      closes("before_login_in_the_telnet_negotiation_to_the_tool", at(to_client, "\xff\xfd\x18")),  // DO TTYPE
      closes("before_login_in_the_telnet_negotiation_to_the_server", at(to_server, "\xff\xfb\x18")),  // WILL TTYPE
      closes("before_login_in_the_login_screen", at(to_client, "\xbd\xd0\xbf\xe9\xa4\x4a")),  // "請輸入" in Big5
      closes("login_before_the_password", at(to_server, ",\r")),
      closes("login_after_the_password", at(to_server, std::string(cut_run_password) + "\r")),
      closes("login_at_the_main_menu", at(to_client, "【主功能表】")),
      closes("the_search", at(to_server, "/(Recon)")),
      closes("the_day_search", at(to_client, "[閒聊] 昨天 02")),  // the first probe's page
      closes("the_scans_first_article", at(to_client, body_of(0))),
      closes("mid_page", at(to_client, body_of(7))),
      // The list shows the entries around the one jumped to: the scan reads
      // 23-32 on one page, jumps to 33 and reads 33-42 on the next.
      closes("the_first_article_of_a_new_page", at(to_client, body_of(10))),
      closes("a_long_articles_last_page", at(to_client, "長文第 70 行")),
      cut_point{.name = "between_two_articles", .after_entries = 10},
      closes("the_scans_last_article", at(to_client, body_of(23))),
      // The board's own list, read for its deleted lines once the copies'
      // codes were looked up there.
      closes("the_deleted_entries", at(to_server, "\x03$\x0c", "可能是文章已消失")),
      closes("typing_the_post", at(to_server, "超貼工具原始碼")),
      closes("just_before_the_save", at(to_server, "\x18\x0c")),  // the save menu asked for, not answered
      cut_point{.name = "with_the_save_key", .faults = {at(to_server, std::string(save_key))}, .may_post_again = true},
      // The server answers the saved post with a bar that asks for any key.
      closes("after_the_saved_post", at(to_client, "請按任意鍵繼續", std::string(save_key))),
      // The run is done: logout ends, saying so, and the run still succeeded.
      cut_point{.name = "logout", .faults = {at(to_server, "g\r\x0c")}, .attempts = {}, .logs_logout = true},

      // The link goes dead (no byte more, nothing closed) in the middle of
      // a frame: an article's first page, a list page.
      closes("dead_mid_article", dies_at(to_client, body_of(7))),
      cut_point{.name = "dead_mid_list_page",
                .after_entries = 10,
                .then = fault{to_client, 300, {}, {}, 1, failure::stall}},
      // Between the keys of a request and the first byte of its answer; and
      // reset there, the board's own list the last screen that came.
      closes("dead_after_the_search_keys", dies_at(to_server, search_keys)),
      closes("reset_before_the_search_results", fault{to_client, 0, {}, search_keys, 1, failure::reset}),
      // A new login that goes dead gets the next try: before its main menu,
      // in the middle of it.
      cut_point{.name = "dead_in_a_new_login_before_its_main_menu",
                .faults = {at(to_client, body_of(5)), dies_at(to_server, std::string(cut_run_password) + "\r", 2)},
                .attempts = {1, 2}},
      cut_point{.name = "dead_in_a_new_login_at_its_main_menu",
                .faults = {at(to_client, body_of(5)), dies_at(to_client, "【主功能表】", 2)},
                .attempts = {1, 2}},
      // Twice in a row: dead while the report is typed, and dead again in the
      // new login after its main menu came.
      closes("dead_typing_the_post", dies_at(to_server, "超貼工具原始碼")),
      cut_point{.name = "dead_typing_the_post_and_again_after_the_new_main_menu",
                .faults = {dies_at(to_server, "超貼工具原始碼"), dies_at(to_server, "sTest\r", 2)},
                .attempts = {1, 2}},
  };
  return points;
}

// An account for each run: each posts its own copy of the report.
std::string account_of(std::size_t cut) { return "rcrun" + std::to_string(cut); }
const char* const other_accounts[] = {"rcdrops", "rcsilent",  "rcrefused", "rcnosearch",
                                      "rcpause", "rclogin",   "rcchanged", "rcsilence"};

class reconnect_live : public cut_run_test {
 protected:
  void load_boards() override {
    std::vector<std::string> accounts(std::begin(other_accounts), std::end(other_accounts));
    for (std::size_t cut = 0; cut < cut_points().size(); ++cut) accounts.push_back(account_of(cut));
    load(board, accounts);
  }
};

class cut_run : public reconnect_live, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(cut_run, ends_as_an_uncut_run_with_one_copy_of_the_post) {
  const std::size_t index = GetParam();
  const cut_point& cut = cut_points()[index];
  loopback_proxy proxy(peer().big5_port);
  for (const fault& f : cut.faults) proxy.add_fault(f);
  ptt_session_options options = options_through(proxy);
  if (cut.after_entries > 0)
    options.progress = [&proxy, &cut, added = false](std::int64_t done, std::int64_t) mutable {
      if (done != cut.after_entries || added) return;
      added = true;
      if (cut.then) proxy.add_fault(*cut.then);
      else proxy.cut_now();
    };

  whole_run live = run(account_of(index), options);
  EXPECT_EQ(proxy.cuts(), cut.fires()) << "the faults did not fall where they should";
  expect_as_uncut(live, account_of(index), cut.attempts, cut.may_post_again, cut.logs_logout);
}

INSTANTIATE_TEST_SUITE_P(at, cut_run, ::testing::Range<std::size_t>(0, cut_points().size()),
                         [](const auto& info) { return std::string(cut_points()[info.param].name); });

// A long scan on a poor link: each drop after the scan got further is a new
// one, with its own attempts, however many came before.
TEST_F(reconnect_live, a_scan_goes_on_through_more_drops_than_attempts) {
  loopback_proxy proxy(peer().big5_port);
  ptt_session_options options = options_through(proxy);
  // One request at a time, so that each cut falls before the next entry is
  // asked for: with requests in flight the screens of the whole day may all
  // have come before the cut, and the scan end on the link it cut.
  options.scan_window = 1;
  const std::vector<std::int64_t> drops = {3, 7, 11, 15, 19};
  // Each cut once the link cut before was made again.
  std::size_t next = 0;
  options.progress = [&](std::int64_t done, std::int64_t) {
    if (next < drops.size() && done >= drops[next] && reconnect_lines().size() == next) {
      proxy.cut_now();
      ++next;
    }
  };
  const std::string account = "rcdrops";
  whole_run live = run(account, options);
  EXPECT_EQ(proxy.cuts(), static_cast<int>(drops.size()));
  expect_as_uncut(live, account, std::vector<int>(drops.size(), 1), false);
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
  expect_as_uncut(live, account, {1}, false);
}

// After the attempts, the run fails saying what was under way and how far
// the scan got, never as the operation's own failure (a search is not "no
// newest index"); logout then ends at once, and nothing is posted.
TEST_F(reconnect_live, a_link_that_never_comes_back_fails_after_the_attempts) {
  struct never_back {
    const char* name;
    const char* account;
    bool refused;  // no connection at all; otherwise connections that stay silent
    bool in_the_search = false;  // lost in the search, not after 10 entries of the scan
  };
  for (const never_back& way : {never_back{"silent", "rcsilent", false}, never_back{"refused", "rcrefused", true},
                                never_back{"refused, from the search on", "rcnosearch", true, true}}) {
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
      if (done != 10 || gone || way.in_the_search) return;
      gone = true;
      if (!way.refused) proxy.stall(true);
      proxy.cut_now();
    };
    if (way.in_the_search) {
      proxy.cut_at(direction::to_server, "/(Recon)");
      options.write_log = [&](std::string_view line) {
        log_.emplace_back(line);
        gone = gone || is_reconnect_line(log_.back());
      };
    }

    whole_run live = run(way.account, options);
    proxy.stall(false);
    EXPECT_EQ(live.status, exit_failure);
    // Ten read when the link was lost, and with requests in flight any
    // whose screens came before it.
    const std::regex failure(way.in_the_search
                                 ? "連線中斷，重新連線 3 次仍無法搜尋。"
                                 : "連線中斷，重新連線 3 次仍無法讀取文章；已讀完第 23 到第 (\\d+) 篇 \\(共 24 篇中的 (\\d+) 篇\\)");
    std::smatch said;
    EXPECT_TRUE(std::regex_search(live.err, said, failure)) << live.err;
    if (!way.in_the_search && said.size() == 3) {
      EXPECT_GE(std::stoi(said[2]), 10) << live.err;
      EXPECT_EQ(std::stoi(said[1]), 22 + std::stoi(said[2])) << live.err;
    }
    EXPECT_EQ((live.out + live.err).find("最新文章編號"), std::string::npos) << live.out << live.err;
    EXPECT_EQ(reconnect_lines(), (std::vector<std::string>{reconnect_line(1), reconnect_line(2), reconnect_line(3)}));
    // The attempts, and nothing more for logout.
    EXPECT_EQ(through_the_proxy, way.refused ? 1 : 4);
    EXPECT_EQ(live.out.substr(live.out.size() - std::string("按 Enter 結束").size()), "按 Enter 結束");
    EXPECT_TRUE(posted(way.account, report_title(live)).empty());
  }
}

// The password changed while the scan ran: the service refuses the new
// login, and the run ends at once rather than try the password again.
TEST_F(reconnect_live, a_refused_login_on_a_new_connection_ends_the_tries) {
  const std::string account = "rcchanged";
  peer().add_user(account, cut_run_password, "重連");
  loopback_proxy proxy(peer().big5_port);
  ptt_session_options options = options_through(proxy);
  options.progress = [&](std::int64_t done, std::int64_t) {
    if (done != 5 || proxy.cuts() > 0) return;
    peer().add_user(account, "Changed99", "重連");
    proxy.cut_now();
  };
  whole_run live = run(account, options);
  EXPECT_EQ(live.status, exit_failure);
  // Five read when the link was cut; with requests in flight, frames that
  // came before the cut was seen are read too.
  std::smatch read;
  ASSERT_TRUE(std::regex_search(live.err, read, std::regex("已讀完第 23 到第 (\\d+) 篇 \\(共 24 篇中的 (\\d+) 篇\\)")))
      << live.err;
  EXPECT_GE(std::stoi(read[2]), 5) << live.err;
  EXPECT_EQ(std::stoi(read[1]), 22 + std::stoi(read[2])) << live.err;
  EXPECT_NE(live.err.find("密碼不對"), std::string::npos) << live.err;
  EXPECT_EQ(reconnect_lines().size(), 1u) << testing::PrintToString(log_);
  EXPECT_EQ(proxy.connections(), 2);
}

// Ctrl-C during the pause before a new connection, and during the new
// connection's login, ends the run at once: no other connection is made, no
// post, and logout does not wait on the half-made link.
TEST_F(reconnect_live, ctrl_c_during_a_pause_or_a_new_login_ends_the_run) {
  interrupt_catcher catcher;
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
    EXPECT_EQ(std::count_if(log_.begin(), log_.end(), is_logout_line), 0) << testing::PrintToString(log_);
    EXPECT_FALSE(interrupt_pending());
    EXPECT_TRUE(posted(when.account, report_title(live)).empty());
  }
}

}  // namespace
