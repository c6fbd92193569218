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

}  // namespace
