#include "client/link/bbs_link.h"

#include <gtest/gtest.h>

#include <deque>

#include "client/errors.h"

namespace {

using namespace std::chrono_literals;

// Hands out scripted pieces of server output, then stays quiet. An empty piece is
// one quiet read.
class scripted_transport final : public transport {
 public:
  scripted_transport(std::deque<std::string> pieces, std::string& written)
      : pieces_(std::move(pieces)), written_(written) {}
  void write(std::string_view data) override { written_ += data; }
  std::optional<std::string> read(std::chrono::milliseconds) override {
    if (pieces_.empty()) return std::nullopt;
    std::string piece = std::move(pieces_.front());
    pieces_.pop_front();
    if (piece.empty()) return std::nullopt;
    return piece;
  }

 private:
  std::deque<std::string> pieces_;
  std::string& written_;
};

// A server that never pauses: every read brings `piece` again. Gives up with a
// plain error after a minute, so that a link that never stops reading fails
// the test instead of hanging it.
class endless_transport final : public transport {
 public:
  explicit endless_transport(std::string piece) : piece_(std::move(piece)) {}
  void write(std::string_view) override {}
  std::optional<std::string> read(std::chrono::milliseconds) override {
    if (std::chrono::steady_clock::now() - started_ > std::chrono::minutes(1))
      throw std::runtime_error("the link went on reading long after its deadline");
    return piece_;
  }

 private:
  std::string piece_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

auto shows(std::string text) {
  return [text](const screen& s) { return s.find(text).has_value(); };
}

TEST(BbsLink, WaitsUntilTheScreenShowsWhatIsExpected) {
  std::string written;
  bbs_link link(std::make_unique<scripted_transport>(
                    std::deque<std::string>{"\xff\xfd\x18" "abc", "\x1b[2;1H請輸入", "您的密碼:"}, written),
                text_encoding::utf8);
  link.send_and_wait("tester,\r\xff", shows("請輸入您的密碼:"), 1s, "the password prompt");
  EXPECT_EQ(link.view().line(1), "請輸入您的密碼:");
  EXPECT_EQ(written, "tester,\r\xff\xff\xff\xfb\x18");  // keys escaped, then the telnet answer
}

TEST(BbsLink, AScreenAlreadyShownCountsOnlyWhenAskedFor) {
  std::string written;
  bbs_link link(std::make_unique<scripted_transport>(std::deque<std::string>{"menu", "", "menu again"}, written),
                text_encoding::utf8);
  link.wait_for(shows("menu"), 1s, "the menu");
  EXPECT_EQ(link.view().line(0), "menu");
  link.wait_for(shows("menu"), 1s, "the menu");  // no read needed
  EXPECT_EQ(link.view().line(0), "menu");
  link.send_and_wait("x", shows("menu"), 1s, "the menu");
  EXPECT_EQ(link.view().line(0), "menumenu again");
}

TEST(BbsLink, TimeOutNamesWhatWasAwaited) {
  std::string written;
  bbs_link link(std::make_unique<scripted_transport>(std::deque<std::string>{"something else"}, written));
  try {
    link.send_and_wait("s", shows("看板"), 10ms, "the board list");
    FAIL() << "expected a time-out";
  } catch (const bbs_error& e) {
    EXPECT_NE(std::string(e.what()).find("the board list"), std::string::npos) << e.what();
  }
}

TEST(BbsLink, AServerThatNeverPausesCannotHoldAWaitPastItsDeadline) {
  bbs_link endless(std::make_unique<endless_transport>(std::string(100, 'x') + "\r\n"), text_encoding::utf8);
  EXPECT_THROW(endless.wait_for(shows("menu"), 50ms, "the menu"), bbs_error);

  // And what it shows is still seen while it goes on.
  bbs_link chatty(std::make_unique<endless_transport>("menu\r\n"), text_encoding::utf8);
  EXPECT_NO_THROW(chatty.send_and_wait("x", shows("menu"), 5s, "the menu"));
}

TEST(BbsLink, KeysSentLeaveNothingInTheLinksBuffer) {
  std::string written;
  bbs_link link(std::make_unique<scripted_transport>(std::deque<std::string>{}, written));
  const std::string password = "QZJ#97\xffWk!XY\r";
  link.send(password);
  EXPECT_EQ(written, "QZJ#97\xff\xffWk!XY\r");
  EXPECT_EQ(link.outgoing_storage().find_first_not_of('\0'), std::string_view::npos);
}

}  // namespace
