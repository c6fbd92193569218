#include "client/link/bbs_link.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <thread>
#include <vector>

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

// A service that answers each write with pieces of output, one piece a read,
// and is quiet otherwise. An empty piece is a short pause: a read that does
// not wait stops there, one that waits goes on past it.
class answering_transport final : public transport {
 public:
  using answer_fn = std::function<std::vector<std::string>(std::string_view keys)>;
  answering_transport(answer_fn answer, std::string& written) : answer_(std::move(answer)), written_(written) {}
  void write(std::string_view data) override {
    written_ += data;
    for (std::string& piece : answer_(data)) pieces_.push_back(std::move(piece));
  }
  std::optional<std::string> read(std::chrono::milliseconds wait) override {
    if (pieces_.empty()) {
      std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(wait, 1s));
      return std::nullopt;
    }
    if (pieces_.front().empty()) {
      if (wait == 0ms) return std::nullopt;
      pieces_.pop_front();
      return read(wait);
    }
    std::string piece = std::move(pieces_.front());
    pieces_.pop_front();
    return piece;
  }

 private:
  answer_fn answer_;
  std::string& written_;
  std::deque<std::string> pieces_;
};

// A frame as the service redraws it: a clear, the top row and, when it is
// drawn to its end, the bottom row.
std::string frame(std::string_view top, std::string_view bottom = {}) {
  std::string bytes = "\x1b[H\x1b[2J";
  bytes.append(top);
  if (!bottom.empty()) bytes.append("\x1b[24;1H").append(bottom);
  return bytes;
}

bool whole_list(const screen& s) { return s.line(0) == "list" && s.line(23) == "end of list"; }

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

// What a slow link costs: each wait for the answer to keys, however they
// were sent, and no wait that no keys went before.
TEST(BbsLink, CountsEachWaitForTheAnswerToKeysAsOneRoundTrip) {
  std::string written;
  bbs_link link(std::make_unique<answering_transport>(
                    [](std::string_view keys) { return std::vector<std::string>{frame(keys, "end")}; }, written),
                text_encoding::utf8);
  link.send("a");
  link.wait_for(shows("a"), 1s, "the answer to a", true);
  EXPECT_EQ(link.round_trips(), 1u);
  link.wait_for(shows("a"), 1s, "the same screen");
  EXPECT_EQ(link.round_trips(), 1u);
  link.send_and_wait("b", shows("b"), 1s, "the answer to b");
  EXPECT_EQ(link.round_trips(), 2u);
  link.request("c", shows("c"), 1s, "the answer to c");
  EXPECT_EQ(link.round_trips(), 3u);
  // Keys sent on their own just before a request are answered in its wait.
  link.send("d");
  link.request("e", shows("e"), 1s, "the answer to d and e");
  link.wait_for(shows("e"), 1s, "the same screen");
  EXPECT_EQ(link.round_trips(), 4u);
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
  // Past the wait and the redraw asked for then, which it does not draw either.
  bbs_link endless(std::make_unique<endless_transport>(std::string(100, 'x') + "\r\n"), text_encoding::utf8,
                   answer_times(50ms, 50ms));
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

namespace {

using pieces = std::vector<std::string>;

TEST(BbsLink, AWaitThatRunsOutAsksForARedrawAndJudgesWhatComes) {
  enum class outcome { ready, other_screen, dead };
  struct redraw_case {
    const char* name;
    pieces to_keys, to_redraw;
    outcome expected;
  };
  const std::vector<redraw_case> cases = {
      {"the answer comes whole", {frame("list", "end of list")}, {}, outcome::ready},
      {"stalled halfway through the frame, then redrawn whole", {frame("list")}, {frame("list", "end of list")},
       outcome::ready},
      {"dead halfway through the frame", {frame("list")}, {}, outcome::dead},
      {"dead before a byte of the answer", {}, {}, outcome::dead},
      {"another screen, whole", {frame("other", "any key")}, {frame("other", "any key")}, outcome::other_screen},
      {"bytes, but no redraw", {frame("list")}, {"x"}, outcome::dead},
  };
  for (const redraw_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string written;
    auto service = std::make_unique<answering_transport>(
        [&c](std::string_view keys) { return keys == "\x0c" ? c.to_redraw : c.to_keys; }, written);
    // The wait is long: the quiet limit ends it.
    bbs_link link(std::move(service), text_encoding::utf8, answer_times(200ms, 50ms));
    outcome got = outcome::ready;
    std::string message;
    try {
      link.request("k", whole_list, 60s, "the list");
    } catch (const link_silent& e) {
      got = outcome::dead, message = e.what();
    } catch (const wait_timeout& e) {
      got = outcome::other_screen, message = e.what();
    }
    EXPECT_EQ(got, c.expected) << message;
    EXPECT_EQ(written, c.to_redraw.empty() && c.expected == outcome::ready ? "k\x0c" : "k\x0c\x0c");
    if (got == outcome::other_screen) {
      EXPECT_NE(message.find("「other」"), std::string::npos) << message;
    }
    // A link that answered at once is soon known dead the next time.
    if (c.to_redraw.empty() && got == outcome::ready) {
      EXPECT_EQ(link.times().quiet_limit(), 50ms);
    }
  }
}

// The redraw asked for when the answer was slow is still owed when the answer
// comes; it shows the screen from before the next keys, and must not be taken
// for their answer.
TEST(BbsLink, ARedrawStillOwedIsNeverJudgedAsTheNextAnswer) {
  std::string written;
  auto service = std::make_unique<answering_transport>(
      [](std::string_view keys) -> pieces {
        if (keys == "a\x0c") return {};                                  // slow: nothing yet
        // Both redraws, the second a moment later.
        if (keys == "\x0c") return {frame("list", "end of list"), "", frame("list", "end of list")};
        return {"", frame("list B", "end of list")};
      },
      written);
  bbs_link link(std::move(service), text_encoding::utf8, answer_times(200ms, 50ms));
  link.request("a", whole_list, 60s, "list A");
  link.request("b", [](const screen& s) { return s.line(23) == "end of list"; }, 60s, "list B");
  EXPECT_EQ(link.view().line(0), "list B");
  EXPECT_EQ(link.redraws_owed(), 0);
}

// A server that takes keys in as PTT's does: only once it has dealt with all
// it took before, at most 127 bytes at a time, telnet commands left out. For
// each Ctrl-L it clears the screen, but it draws only when no key is left
// (pfterm skips its refresh while keys wait); having run out of keys, it
// draws what it has. Keys become the text on screen. What is written
// reaches it `piece` bytes at a time, as a relay in front of its small
// receive window passes them on (0: whole).
class reads_as_ptt final : public transport {
 public:
  reads_as_ptt(std::vector<std::string>& writes, std::size_t piece) : writes_(writes), piece_(piece) {}
  void write(std::string_view data) override {
    writes_.emplace_back(data);
    on_the_way_ += data;
  }
  // A read brings what was drawn once the next piece (and, while nothing
  // was drawn, the ones after it) arrived.
  std::optional<std::string> read(std::chrono::milliseconds) override {
    std::string out;
    while (out.empty() && !on_the_way_.empty()) out = take_piece();
    if (out.empty()) return std::nullopt;
    return out;
  }

 private:
  std::string take_piece() {
    const std::size_t arriving = piece_ == 0 ? on_the_way_.size() : std::min(piece_, on_the_way_.size());
    std::string socket = on_the_way_.substr(0, arriving);
    on_the_way_.erase(0, arriving);
    std::string out;
    while (!socket.empty()) {
      const std::string taken = socket.substr(0, 127);
      socket.erase(0, taken.size());
      std::string keys;
      for (unsigned char byte : taken) {
        // IAC and a command; an option after WILL, WONT, DO or DONT.
        if (option_) option_ = false;
        else if (command_) command_ = false, option_ = byte >= 0xfb;
        else if (byte == 0xff) command_ = true;
        else keys += static_cast<char>(byte);
      }
      for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] != '\x0c') {
          typed_ += keys[i];
          continue;
        }
        if (!typed_.empty()) text_ = std::exchange(typed_, std::string());
        out += "\x1b[H\x1b[2J";
        if (i + 1 == keys.size()) out += text_ + "\x1b[24;1Hend";
      }
      if (!keys.empty() && keys.back() != '\x0c') out += "\x1b[1;1H" + typed_;
    }
    return out;
  }

  std::vector<std::string>& writes_;
  std::size_t piece_;
  std::string on_the_way_;
  std::string typed_;  // keys since the last Ctrl-L
  std::string text_;
  bool command_ = false;
  bool option_ = false;
};

// Requests sent ahead reach the server together, and cut anywhere on their
// way, yet each gets its own frame, whole and untouched: a redraw before its
// keys ends the frame before, so that what the server draws with part of the
// keys falls outside every frame, and the NOPs after its own redraw keep the
// next request's keys out of the read that takes it.
TEST(BbsLink, EachRequestSentAheadGetsItsOwnFrameHoweverItIsCutOnItsWay) {
  const std::vector<std::string> keys = {"ab", "cd", "ef", "gh", "ij", "kl", "mn", "op", "qr", "st", "uv", "wx"};
  for (std::size_t piece : {0, 1, 2, 3, 50, 100, 127, 128, 129, 200, 576, 1448}) {
    SCOPED_TRACE(piece);
    std::vector<std::string> writes;
    bbs_link link(std::make_unique<reads_as_ptt>(writes, piece), text_encoding::utf8);
    for (const std::string& k : keys) link.send_ahead(k);
    for (const std::string& k : keys) {
      auto drawn = [k](const screen& s) { return s.line(0) == k && s.line(23) == "end"; };
      EXPECT_TRUE(link.next_frame(drawn, 1s, "a frame")) << k << ": " << link.view().line(0);
    }
  }
}

// Frames given up: the drain reads until the last one came, whole. Told what
// a whole screen is, it goes on at once; without, it can only wait for the
// link to be quiet a moment, and counts that wait.
TEST(BbsLink, ADrainEndsWithItsLastFrameWholeWithoutWaitingForQuiet) {
  for (const bool told : {true, false}) {
    SCOPED_TRACE(told ? "told what a whole screen is" : "not told");
    std::vector<std::string> writes;
    bbs_link link(std::make_unique<reads_as_ptt>(writes, 50), text_encoding::utf8);
    for (const std::string k : {"ab", "cd", "ef", "gh"}) link.send_ahead(k);
    auto drawn = [](const screen& s) { return s.line(23) == "end"; };
    ASSERT_TRUE(link.next_frame(drawn, 1s, "a frame"));
    link.drain(1s, told ? screen_ready_fn(drawn) : screen_ready_fn());
    EXPECT_EQ(link.view().line(0), "gh");
    EXPECT_EQ(link.in_flight(), 0);
    EXPECT_EQ(link.quiet_waits(), told ? 0u : 1u);
  }
}

TEST(AnswerTimes, TheQuietLimitFollowsTheServicesPaceWithinBounds) {
  answer_times times(20s, 2s);
  EXPECT_EQ(times.quiet_limit(), 20s);  // nothing seen yet: the whole wait
  times.answered(100ms);
  EXPECT_EQ(times.quiet_limit(), 2s);  // never less than the shortest
  times.answered(3s);
  EXPECT_EQ(times.quiet_limit(), 3s * answer_times::margin);
  times.answered(200ms);
  EXPECT_EQ(times.quiet_limit(), 3s * answer_times::margin);  // a fast answer does not undo a slow one
  times.gave_up_on_silence();
  EXPECT_EQ(times.quiet_limit(), 6s * answer_times::margin);
  times.gave_up_on_silence();
  EXPECT_EQ(times.quiet_limit(), 20s);  // never more than the longest
  times.went_on();
  EXPECT_EQ(times.quiet_limit(), 3s * answer_times::margin);
  times.answered(30s);
  EXPECT_EQ(times.quiet_limit(), 20s);
}

}  // namespace
