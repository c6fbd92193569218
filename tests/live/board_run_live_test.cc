// The whole tool, driven through its console, against a crafted board on the
// server: the report it prints is checked line for line, the article it posts
// is read back from the server, and the same records run through the scenario
// runner must give exactly the same output. Once over telnet, once over
// WebSocket and TLS through a loopback bridge, the public service's transport.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "app/quorrel.h"
#include "app/report.h"
#include "client/link/websocket_transport.h"
#include "client/version.h"
#include "release_addresses.h"  // the live program's, made by CMake
#include "tests/live/child_process.h"
#include "tests/live/live_test.h"
#include "tests/live/tool_run.h"
#include "tests/scenario/run_scenario.h"
#include "tests/temp_dir.h"
#include "util/board_dates.h"
#include "util/clock.h"

namespace {

using data_type::post_delete_status;

constexpr std::string_view board = "Crafted";
constexpr int limit = 2;

// A long article: four pages, with a forwarded article's origin line inside
// its text, above the article's own.
std::string long_body() {
  std::string body;
  for (int line = 1; line <= 70; ++line) {
    if (line == 30) body += "※ 發信站: 批踢踢實業坊(ptt.cc), 來自: 6.6.6.6\n";
    body += "第 " + std::to_string(line) + " 行，很長的一篇文章。\n";
  }
  return body;
}

// The day before yesterday, yesterday and today; yesterday holds a reply, an
// announcement, a long article whose IP carries the public service's country,
// a title that the list cuts, deletions by the author and by a moderator, an
// article whose line on its board is gone, IPs shared by two accounts, and
// an article timed two seconds before midnight, which the server lists under
// the next day.
std::vector<article> crafted_board() {
  const std::string b(board);
  return {
      {b, 2, "09:00:00", "cramy", "艾咪", "10.0.0.1", "[閒聊] 前天的文", "", "前天"},
      {b, 2, "20:00:00", "crben", "阿班", "10.0.0.2", "[食記] 前天晚餐", "", "前天"},
      {b, 2, "23:00:00", "creve", "小夏", "10.0.0.5", "[問題] 前天的問題", "", "前天"},
      {b, 1, "08:00:00", "cramy", "艾咪", "10.0.0.1", "[食記] 早餐", "", "好吃"},
      {b, 1, "09:00:00", "crben", "阿班", "10.0.0.2", "[問題] 哪裡好吃", "", "求推薦"},
      {b, 1, "09:30:00", "cramy", "艾咪", "10.0.0.1", "Re: [問題] 哪裡好吃", "", "巷口那家"},
      {b, 1, "10:00:00", "crmod", "板主", "10.0.0.9", "[公告] 板規", "", "請守規矩"},
      {b, 1, "11:00:00", "cramy", "艾咪", "10.0.0.1 (臺灣)", "[心得] 一篇很長的文章", "", long_body()},
      {b, 1, "12:00:00", "crcat", "貓咪", "10.0.0.1",
       "[閒聊] 這是一個非常非常非常非常非常長的標題會被列表截斷", "", "長標題"},
      {b, 1, "13:00:00", "crben", "阿班", "10.0.0.2", "[食記] 午餐", "author", "刪"},
      {b, 1, "14:00:00", "crben", "阿班", "10.0.0.2", "[食記] 晚餐", "moderator", "刪"},
      {b, 1, "15:00:00", "crben", "阿班", "10.0.0.2", "[食記] 宵夜", "", "宵夜"},
      {b, 1, "16:00:00", "crdan", "阿丹", "10.0.0.4", "[閒聊] 刪了就不見", "", "不見"},
      {b, 1, "23:59:59", "cramy", "艾咪", "10.0.0.1", "[閒聊] 午夜前一刻", "", "跨日"},
      {b, 0, "00:10:00", "cramy", "艾咪", "10.0.0.1", "[閒聊] 今天的文", "", "今天"},
      {b, 0, "00:20:00", "crfay", "小芳", "10.0.0.6", "[問題] 今天的問題", "", "今天"},
  };
}
constexpr std::size_t alone_deleted = 12;  // crdan's: deleted while nobody else was in the board

// What the board's search results hold, index 1 first: the records a scan
// must hand over.
std::vector<std::optional<post_record>> crafted_records() {
  std::vector<std::optional<post_record>> records;
  const auto articles = crafted_board();
  for (std::size_t i = 0; i < articles.size(); ++i) {
    const article& a = articles[i];
    post_record r;
    r.list_date = list_date_of(a);
    r.title = a.title.starts_with("Re: ") ? "R: " + a.title.substr(4) : a.title;
    if (!a.deleted.empty() || i == alone_deleted) {
      // Only the list is left: the ID, the title, no IP.
      r.author = a.author;
      r.delete_status = a.deleted == "author"      ? post_delete_status::AUTHOR
                        : a.deleted == "moderator" ? post_delete_status::MODERATOR
                                                   : post_delete_status::UNKNOWN;
    } else {
      r.author = a.author + " (" + a.nick + ")";
      r.ip = a.ip.substr(0, a.ip.find(' '));
    }
    records.push_back(r);
  }
  return records;
}

// The report, its elapsed time left out (see without_elapsed), with the footer
// of `settings`: by default the scenario runner's, which the tool runs with here too.
std::string expected_report(std::string_view day, const run_settings& settings = scenario_settings()) {
  const std::string d(day);
  std::vector<std::string> lines = {
      "此內容由抓超貼程式產生並張貼",
      "由 Vintrel 透過 Loomtel 開發",
      "",
      "Loomtel 版本: 1.0",
      "",
      "◆ Crafted 板超貼結果共耗時 … 秒執行完畢",
      "",
      "    蒐集範圍為 ALLPOST 搜尋 (Crafted) 情況下編號 4 ~ 13",
      "    共 10 篇文章",
      "",
      "    " + d + " cramy □ [食記] 早餐",
      "    " + d + " cramy R: [問題] 哪裡好吃",
      "    " + d + " cramy □ [心得] 一篇很長的文章",
      "    ",
      "    " + d + " crben □ [問題] 哪裡好吃",
      "    " + d + " crben □ (本文已被刪除) [crben]",
      "    " + d + " crben □ (本文已被刪除) <crben>",
      "    " + d + " crben □ [食記] 宵夜",
      "    IP: 10.0.0.1",
      "    " + d + " cramy     □ [食記] 早餐",
      "    " + d + " cramy     □ R: [問題] 哪裡好吃",
      "    " + d + " cramy     □ [心得] 一篇很長的文章",
      "    " + d + " crcat     □ [閒聊] 這是一個非常非常非常非常非常長的標題會被列表截斷",
      "",
      "超貼工具原始碼",
      settings.source_code_address.value_or("（這份工具未註明原始碼位址）"),
      "超貼工具直接打包下載",
      settings.download_address.value_or("（這份工具未註明下載位址）"),
  };
  std::string text;
  for (const std::string& line : lines) text.append(line).append("\r\n");
  return text;
}

std::string without_elapsed(const std::string& text) {
  static const std::regex elapsed("共耗時( [0-9]+ 分)? [0-9]+ 秒執行完畢");
  return std::regex_replace(text, elapsed, "共耗時 … 秒執行完畢");
}

class board_run_live : public live_test {
 protected:
  board_run_live()
      : live_test({std::string(board), "crmod", {"crrun", "crws", "crlinux", "crlinuxws", "crwin", "crwinws"},
                   "Crafted1", "報告者", crafted_board(),
                   [](const live_peer& peer, const std::vector<stored_article>& stored) {
                     peer.delete_post(board, stored[alone_deleted].file, "author", true);
                   }}) {}

  // The reports `account` posted for a run on `today`.
  std::vector<std::string> reports_of(const std::string& account, std::chrono::year_month_day today) const {
    return peer().articles_on("Test", account, make_title(board, get_date(today, 1)));
  }

  whole_run run_tool(const std::string& account, const std::function<std::unique_ptr<transport>()>& connect) {
    // A test may run again against the same server, which keeps what it posted before.
    earlier_reports_ = reports_of(account, taipei_today()).size();
    ptt_session_options options = telnet_options(peer().big5_port);
    options.connect = connect;
    return ::run_tool({std::string(board), std::to_string(limit), account, "Crafted1", ""},
                      [&] { return std::make_unique<ptt_session>(options); });
  }

  // The report line for line, the article on the server, and the scenario
  // runner's output for the same records.
  void check(const whole_run& run, const std::string& account) {
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string day = get_date(run.today, 1);
    const std::string title = make_title(board, day);
    const std::string report = expected_report(day);
    const std::string prompts = "請輸入看板名稱: 請輸入每天不得超過幾篇: 請輸入帳號: 請輸入密碼: \n";
    if (auto difference = stdout_difference(prompts + title + "\n" + report + "\n按 Enter 結束",
                                            without_elapsed(run.out)))
      ADD_FAILURE() << *difference;

    auto posted = reports_of(account, run.today);
    ASSERT_EQ(posted.size(), earlier_reports_ + 1);
    const std::string printed = run.out.substr(prompts.size() + title.size() + 1,
                                               run.out.size() - prompts.size() - title.size() - 1 -
                                                   std::string("\n按 Enter 結束").size());
    EXPECT_EQ(body_lines(posted.back()), saved_lines(printed)) << posted.back();

    scenario_outcome offline = run_offline(run, "the live run's records", crafted_records());
    EXPECT_EQ(offline.exit_status, run.status);
    if (auto difference = stdout_difference(offline.out, run.out)) ADD_FAILURE() << "scenario " << *difference;
    EXPECT_EQ(offline.session.log, log_);
    ASSERT_TRUE(offline.session.posted);
    EXPECT_EQ(offline.session.posted->content, printed);
  }

  std::size_t earlier_reports_ = 0;
};

TEST_F(board_run_live, the_whole_tool_prints_and_posts_what_the_scenario_runner_gives) {
  whole_run run = run_tool("crrun", telnet_options(peer().big5_port).connect);
  check(run, "crrun");
}

// websockify in front of the server, with a certificate made here: what the
// tool trusts instead of the system's authorities. Fails the test (or skips
// it) when it cannot be set up.
class tls_bridge {
 public:
  explicit tls_bridge(std::uint16_t server_port) {
    if (std::system("command -v websockify >/dev/null && command -v openssl >/dev/null") != 0) {
      if (std::getenv("CI")) ADD_FAILURE() << "websockify and openssl must be installed (scripts/setup.sh)";
      why_not = "websockify or openssl is not installed (scripts/setup.sh installs them)";
      return;
    }
    command_result made = run_command({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                                       "-out", cert, "-days", "1", "-subj", "/CN=localhost", "-addext",
                                       "subjectAltName=DNS:localhost,IP:127.0.0.1"});
    if (made.status != 0) {
      ADD_FAILURE() << made.err;
      return;
    }
    std::ifstream pem_file(cert);
    std::stringstream text;
    text << pem_file.rdbuf();
    pem = text.str();
    // A port that was free a moment ago may have been taken since: then the
    // bridge ends at once, and another port is tried.
    for (int attempt = 0; attempt < 3 && !bridge_; ++attempt) {
      port = free_loopback_port();
      bridge_.emplace(std::vector<std::string>{"websockify", "--ssl-only", "--cert", cert, "--key", key,
                                               "127.0.0.1:" + std::to_string(port),
                                               "127.0.0.1:" + std::to_string(server_port)},
                      (dir / "websockify.log").string());
      if (!wait_for_port(port, [&] { return bridge_->running(); })) bridge_.reset();
    }
    if (!bridge_) ADD_FAILURE() << "websockify did not start";
  }
  bool running() const { return bridge_.has_value(); }

  std::string why_not;  // why it was skipped
  // A folder of this test's own: the key is written into it.
  const std::filesystem::path dir = own_temp_dir();
  const std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
  std::string pem;
  std::uint16_t port = 0;

 private:
  std::optional<background_process> bridge_;
};

TEST_F(board_run_live, the_same_run_over_websocket_and_tls) {
  tls_bridge bridge(peer().big5_port);
  if (!bridge.why_not.empty()) GTEST_SKIP() << bridge.why_not;
  ASSERT_TRUE(bridge.running());
  websocket_options options;
  options.host = "localhost";
  options.port = std::to_string(bridge.port);
  options.path = "/bbs";
  options.trusted_pem = bridge.pem;
  options.connect_timeout = std::chrono::minutes(1);  // only a broken link takes this long
  whole_run run = run_tool("crws", [options] { return connect_websocket(options); });
  check(run, "crws");
}

// The live program as built for Windows, under wine, against the same server
// over telnet and over WebSocket and TLS, beside the same program built for
// Linux: the same output line for line (the time taken aside), the report
// the expected one, and one post each.
TEST_F(board_run_live, the_windows_program_prints_what_the_linux_one_does) {
  const std::string windows_tool = QUORREL_WINDOWS_LIVE_TOOL;
  if (windows_tool.empty()) {
    if (std::getenv("CI") && QUORREL_WINDOWS_REQUIRED)
      FAIL() << "CI must test the Windows build (-DQUORREL_WINDOWS_BUILD)";
    GTEST_SKIP() << "no Windows build (the test command gives one with -DQUORREL_WINDOWS_BUILD)";
  }
  tls_bridge bridge(peer().big5_port);
  if (!bridge.why_not.empty()) GTEST_SKIP() << bridge.why_not;
  ASSERT_TRUE(bridge.running());
  const struct {
    std::string service, linux_account, windows_account;
  } links[] = {
      {"telnet://127.0.0.1:" + std::to_string(peer().big5_port), "crlinux", "crwin"},
      {"wss://localhost:" + std::to_string(bridge.port) + "/bbs", "crlinuxws", "crwinws"},
  };
  // Wine takes the code page of output that is not a console from the locale:
  // a Big5 one made here gives code page 950, which the output is converted from.
  const std::string locales = (bridge.dir / "locales").string();
  std::filesystem::create_directory(locales);
  command_result made = run_command({"localedef", "-i", "zh_TW", "-f", "UTF-8", locales + "/zh_TW.UTF-8"});
  ASSERT_TRUE(std::filesystem::exists(locales + "/zh_TW.UTF-8")) << made.err;
  const std::string day = get_date(taipei_today(), 1);
  for (const auto& link : links) {
    SCOPED_TRACE(link.service);
    auto run = [&](std::vector<std::string> program, const std::string& trust, const std::string& account) {
      std::vector<std::string> command = {"env", "QUORREL_TEST_SERVICE=" + link.service,
                                          "QUORREL_TEST_TRUST=" + trust};
      command.insert(command.end(), program.begin(), program.end());
      const std::size_t before = reports_of(account, taipei_today()).size();
      command_result result = run_command(command, std::string(board) + "\n" + std::to_string(limit) + "\n" +
                                                       account + "\nCrafted1\n\n");
      EXPECT_EQ(result.status, 0) << result.out << result.err;
      EXPECT_EQ(reports_of(account, taipei_today()).size(), before + 1);
      return result;
    };
    const command_result on_linux = run({QUORREL_LIVE_TOOL}, bridge.cert, link.linux_account);
    // Wine sees the machine's files on drive Z:.
    command_result on_windows = run({"env", "LOCPATH=" + locales, "LC_ALL=zh_TW.UTF-8", "wine", windows_tool},
                                    "Z:" + bridge.cert, link.windows_account);
    on_windows.out = run_command({"iconv", "-f", "CP950", "-t", "UTF-8"}, on_windows.out).out;
    const std::string title = make_title(board, day);
    // The report as the live tests expect it, from the program's own version
    // and with the addresses its build was given.
    run_settings built;
    if (!given_source_code_address.empty()) built.source_code_address = given_source_code_address;
    if (!given_download_address.empty()) built.download_address = given_download_address;
    const std::string report = std::regex_replace(expected_report(day, built), std::regex("版本: 1\\.0"),
                                                  "版本: " + std::string(quorrel_version));
    EXPECT_NE(without_elapsed(on_linux.out).find(title + "\n" + report + "\n"), std::string::npos)
        << without_elapsed(on_linux.out);
    // Each run is told of the reports posted before it, the other program's among them.
    const std::regex earlier_posts("Test 板今天已有標題[^\n]*\n");
    const auto comparable = [&](const std::string& out) {
      return std::regex_replace(without_elapsed(out), earlier_posts, "");
    };
    if (auto difference = stdout_difference(comparable(on_linux.out), comparable(on_windows.out)))
      ADD_FAILURE() << "Windows " << *difference;
    EXPECT_EQ(on_windows.err, on_linux.err);
  }
}

}  // namespace
