// The run driver where the scenario files cannot look: what it says on
// standard error when the limit is refused, when a failure ends the run's
// work (its trace), and when the console itself fails
// (a read that ends in an error, a terminal gone: EIO, ends the run with
// status 1 and says so, never an abort).
#include "app/quorrel.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

#include "tests/fixed_clock.h"
#include "tests/scenario/scripted_console.h"
#include "tests/scenario/scripted_session.h"

namespace {

using namespace std::chrono;

// Answers from a list; once that is used up, reading fails as the terminal
// console's read does when the terminal has gone.
class failing_console final : public console {
 public:
  explicit failing_console(std::vector<std::string> replies) : replies_(std::move(replies)) {}
  void write(std::string_view text) override { out += text; }
  void write_error(std::string_view text) override { err += text; }
  std::optional<std::string> read_line() override {
    if (next_ == replies_.size()) throw std::system_error(EIO, std::generic_category(), "cannot read console input");
    return replies_[next_++];
  }
  std::optional<secret_text> read_password() override { return secret_text(*read_line()); }

  std::string out, err;

 private:
  std::vector<std::string> replies_;
  std::size_t next_ = 0;
};

// A day with one article of yesterday's.
scenario one_article_day() {
  scenario script;
  script.today = 2026y / December / 15d;
  script.results = {post_record{"amy", "[閒聊] a", {}, "10.0.0.1", "12/14"}};
  script.newest_index = 1;
  return script;
}

TEST(RunDriver, AConsoleThatCannotBeReadEndsTheRunWithStatus1) {
  const struct {
    std::size_t replies;  // read before the failure
    const char* prompt;
    bool logged_out;
  } cases[] = {
      {4, "按 Enter 結束", true},  // after logout: the report printed and posted
      {3, "請輸入密碼: ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prompt);
    scenario script = one_article_day();
    session_record record;
    const std::vector<std::string> replies = {"Food", "3", "tester", "secret"};
    failing_console user({replies.begin(), replies.begin() + static_cast<std::ptrdiff_t>(c.replies)});
    fixed_clock clock(script.today);

    const int status = run_quorrel(user, clock, [&] { return std::make_unique<scripted_session>(script, record); });

    EXPECT_EQ(status, 1);
    EXPECT_EQ(user.err, std::string("無法讀取輸入（Input/output error），沒有回答「") + c.prompt + "」\n");
    EXPECT_EQ(record.logout, c.logged_out);
    EXPECT_EQ(record.posted.has_value(), c.logged_out);
  }
}

// A limit that is a whole number, but one the tool cannot count to, is not
// called "no whole number": the user is told the range.
TEST(RunDriver, ALimitOutOfRangeIsRefusedSayingSoBeforeLogin) {
  const struct {
    const char* reply;
    const char* said;
  } cases[] = {
      {"9223372036854775807", "每天篇數太大，最多 9223372036854775806，收到的是「9223372036854775807」；請重新執行。\n"},
      {"-9223372036854775809", "每天篇數太小，最少 -9223372036854775808，收到的是「-9223372036854775809」；請重新執行。\n"},
      {"3.5", "每天篇數必須是整數（例如 3），收到的是「3.5」；請重新執行。\n"},
  };
  for (const auto& c : cases) {
    scenario script;
    script.today = 2026y / December / 15d;
    session_record record;
    scripted_console user({"Food", c.reply, "tester", "secret"});
    fixed_clock clock(script.today);
    bool session_made = false;
    const int status = run_quorrel(user, clock, [&] {
      session_made = true;
      return std::make_unique<scripted_session>(script, record);
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(user.err, c.said);
    EXPECT_EQ(user.out, "請輸入看板名稱: 請輸入每天不得超過幾篇: ");
    EXPECT_FALSE(session_made);
  }
}

// A failure inside the run leaves a trace on standard error that a moderator
// can pass on: what the run was doing, the failure, where the session was when
// it says, the version; never a type name of the program's, never the password.
// The failure's message alone goes to standard output.
TEST(RunDriver, AFailureInTheRunLeavesATraceOfWhatItWasDoing) {
  const struct {
    const char* raise;
    const char* where;  // what the session says of where it was, if anything
    const char* trace;
  } cases[] = {
      {"get_post@1", nullptr,
       "執行中斷於「找出 12/14 的文章在 ALLPOST 搜尋「(Food)」結果中的編號」: 連線逾時\n"
       "  版本: 1.0\n"},
      {"crawl@1", "讀取文章；已讀完第 1 到第 0 篇 (共 1 篇中的 0 篇)；PTT 的畫面: 「【主功能表】」",
       "執行中斷於「讀取 ALLPOST 搜尋「(Food)」的第 1 到第 1 篇」: 連線逾時\n"
       "  PTT 連線: 讀取文章；已讀完第 1 到第 0 篇 (共 1 篇中的 0 篇)；PTT 的畫面: 「【主功能表】」\n"
       "  版本: 1.0\n"},
      {"post", nullptr,
       "執行中斷於「在 Test 板發文」: 連線逾時\n"
       "  版本: 1.0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raise);
    scenario script;
    script.today = 2026y / December / 15d;
    script.results = {post_record{"amy", "[閒聊] a", {}, "10.0.0.1", "12/14"}};
    script.newest_index = 1;
    script.raise[c.raise] = "連線逾時";
    if (c.where) script.raise_where[c.raise] = c.where;
    session_record record;
    scripted_console user({"Food", "3", "tester", "Sw0rdf1sh", ""});
    fixed_clock clock(script.today);

    run_quorrel(user, clock, [&] { return std::make_unique<scripted_session>(script, record); });

    EXPECT_EQ(user.err, c.trace);
    EXPECT_NE(user.out.find("\n連線逾時\n按 Enter 結束"), std::string::npos) << user.out;
    EXPECT_EQ(user.out.find("Sw0rdf1sh"), std::string::npos);
    EXPECT_TRUE(record.logout);
  }
}

// Started from Explorer on Windows, the console's window closes with the
// tool: a run that ends before its final prompt keeps it open for its last
// words, but not one that reached that prompt or that Ctrl-C ended.
TEST(RunDriver, TheWindowIsHeldExactlyWhenTheRunEndsBeforeItsFinalPrompt) {
  const struct {
    const char* name;
    std::vector<std::string> replies;
    const char* raise;  // the session's call that fails, if any
    bool interrupt;     // Ctrl-C during the scan
    int status;
    int holds;
  } cases[] = {
      {"whole run", {"Food", "3", "tester", "secret", ""}, nullptr, false, 0, 0},
      {"limit refused", {"Food", "x"}, nullptr, false, 1, 1},
      {"login refused", {"Food", "3", "tester", "secret"}, "login", false, 1, 1},
      {"input ended", {"Food"}, nullptr, false, 1, 1},
      {"Ctrl-C", {"Food", "3", "tester", "secret", ""}, nullptr, true, 130, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scenario script = one_article_day();
    if (c.raise) script.raise[c.raise] = "密碼不對";
    if (c.interrupt) script.interrupt_at_crawl = 1;
    session_record record;
    scripted_console user(c.replies);
    fixed_clock clock(script.today);

    EXPECT_EQ(run_quorrel(user, clock, [&] { return std::make_unique<scripted_session>(script, record); }), c.status);
    EXPECT_EQ(user.holds, c.holds);
  }
}

}  // namespace
