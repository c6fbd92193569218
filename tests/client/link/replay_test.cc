// The terminal: the recorded sessions replayed through its telnet layer and
// screen, and the bounds of what it captures.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <optional>
#include <vector>

#include "client/link/bbs_link.h"
#include "client/link/terminal.h"
#include "tests/client/link/recording.h"

namespace {

// Feeds a recording up to its snapshots, one at a time.
class replay {
 public:
  explicit replay(const std::string& name) : recording_(load_recording(name)) {}

  // Moves to the next snapshot whose name contains `name`; false at the end.
  bool to_snapshot(std::string_view name = "") {
    while (next_ < recording_.steps.size()) {
      const recording_step& step = recording_.steps[next_++];
      if (step.snapshot_name.empty()) {
        term_.set_encoding(step.utf8 ? text_encoding::utf8 : text_encoding::big5);
        std::string reply;
        term_.receive(step.bytes, reply);
      } else if (step.snapshot_name.find(name) != std::string::npos) {
        current_ = &step;
        return true;
      }
    }
    return false;
  }
  const screen& view() const { return term_.view(); }
  const recording_step& snapshot() const { return *current_; }

 private:
  recording recording_;
  terminal term_;
  std::size_t next_ = 0;
  const recording_step* current_ = nullptr;
};

std::string without_spaces(std::string text) {
  std::erase(text, ' ');
  return text;
}

// The log's snapshots put ambiguous-width symbols in one column, so only the
// order of what is on each row can be compared with them, not the columns.
TEST(Replay, EverySnapshotShowsTheSameTextInEachRow) {
  const std::vector<std::string> names = recording_names();
  ASSERT_FALSE(names.empty()) << "no recordings in " << captures_dir();
  bool compared = false;
  for (const auto& name : names) {
    replay r(name);
    int snapshot = 0;
    while (r.to_snapshot()) {
      ++snapshot;
      compared = true;
      for (int row = 0; row < screen_rows; ++row) {
        ASSERT_EQ(without_spaces(r.view().line(row)), without_spaces(r.snapshot().snapshot[row]))
            << name << ", snapshot " << snapshot << " (" << r.snapshot().snapshot_name << "), row " << row;
      }
    }
  }
  EXPECT_TRUE(compared) << "the recordings in " << captures_dir() << " hold no snapshot to compare with";
}

// However the bytes are cut into reads, the screen ends up the same.
TEST(Replay, ReadBoundariesDoNotMatter) {
  const std::vector<std::string> names = recording_names();
  ASSERT_FALSE(names.empty()) << "no recordings in " << captures_dir();
  for (const auto& name : names) {
    recording r = load_recording(name);
    terminal whole, pieces;
    std::string reply;
    std::size_t piece = 1;
    for (const auto& step : r.steps) {
      if (!step.snapshot_name.empty()) continue;
      auto encoding = step.utf8 ? text_encoding::utf8 : text_encoding::big5;
      whole.set_encoding(encoding);
      pieces.set_encoding(encoding);
      whole.receive(step.bytes, reply);
      for (std::size_t at = 0; at < step.bytes.size(); at += piece, piece = piece % 7 + 1)
        pieces.receive(std::string_view(step.bytes).substr(at, piece), reply);
    }
    for (int row = 0; row < screen_rows; ++row) EXPECT_EQ(pieces.view().line(row), whole.view().line(row)) << name;
    EXPECT_EQ(pieces.view().cursor(), whole.view().cursor()) << name;
  }
}

// Columns by the server's rule: ASCII one, everything else two.
int columns(std::string_view utf8) {
  int n = 0;
  for (char c : utf8) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x80) n += 1;
    else if (b >= 0xC0) n += 2;
  }
  return n;
}

struct text_at {
  int row;
  int col;
  std::string text;
};

struct key_screen {
  std::string recording;
  std::string snapshot;  // the first snapshot whose name contains this
  std::optional<screen_pos> cursor;
  std::vector<text_at> expected;
};

// A list line (0-based columns): `head` is columns 0-10 (cursor, number
// right-aligned in 0-6, read mark 8, push count 9-10), date 11-15, author 17-29,
// mark 30-31, title from 33.
std::vector<text_at> list_line(int row, std::string head, std::string date, std::string author,
                               std::string mark, std::string title) {
  head.resize(11, ' ');
  author.resize(13, ' ');
  return {{row, 0, head}, {row, 11, date}, {row, 17, author}, {row, 30, mark}, {row, 33, title}};
}

std::vector<text_at> join(std::initializer_list<std::vector<text_at>> parts) {
  std::vector<text_at> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(Replay, KeyScreensKeepTheServersColumns) {
  const key_screen screens[] = {
      {"a_login_utf8_port8824", "initial screen", screen_pos{20, 44},
       {{18, 0, "歡迎蒞臨"}, {18, 8, "◎"}, {18, 10, "PttBBS"}, {18, 16, "◎"}, {18, 18, "目前站上有[1]人"},
        {20, 0, "請輸入代號，或以 guest 參觀，或以 new 註冊: "}}},
      // Big5 up to the ID "tester,", UTF-8 after it.
      {"a_login_utf8_comma_on_big5_port", "after userid", screen_pos{21, 16},
       {{20, 44, "tester,"}, {21, 0, "請輸入您的密碼:"}}},
      {"bcdef_utf8_port8824", "login step", screen_pos{14, 20},
       {{0, 0, "【主功能表】"}, {14, 20, "> (C)lass"}, {21, 22, "(G)oodbye"}}},
      {"bcdef_utf8_port8824", "after keyword Enter", screen_pos{22, 0},
       join({list_line(3, "      4", "12/04", "tester", "□", "[食記] 12月04日的午餐"),
             list_line(15, "     16 +", "12/14", "tester", "R:", "[食記] 昨天早餐蛋餅"),
             list_line(22, ">    23 +", "12/15", "SYSOP", "□", "[公告] 今天的板務公告"),
             {{3, 71, "(Food)"}, {22, 71, "(Food)"}}})},
      {"bcdef_utf8_port8824", "after Q", std::nullopt,
       {{17, 0, "┌─"}, {17, 76, "┐"}, {18, 0, "│ 文章代碼(AID): #1h8BO4sD (ALLPOST) [ptt.cc] [公告] 今天的板務公告"},
        {18, 76, "│"}, {20, 0, "│ 這一篇文章值 0 Ptt幣"}, {21, 0, "└─"}}},
      {"bcdef_utf8_port8824", "after read", std::nullopt,
       {{0, 1, "作者  SYSOP (站長)"}, {0, 67, "看板  Food"}, {1, 1, "標題  [公告] 今天的板務公告"},
        {8, 0, "※ 發信站: 批踢踢實業坊(ptt.cc), 來自: 127.0.0.1"}, {23, 2, "瀏覽 第 1/1 頁 (100%)"}}},
      {"f2_long_article_footer_and_stale_allpost_entry", "after PgDn again", std::nullopt,
       {{21, 0, "※ 發信站: 批踢踢實業坊(ptt.cc), 來自: 61.220.1.2"}, {23, 2, "瀏覽 第 3/3 頁 (100%)"}}},
      {"g3_deleted_entries_seen_by_user", "after jump to 25", screen_pos{22, 0},
       join({list_line(18, "     21", "12/15", "-", "□", "(本文已被刪除) [tester]"),
             list_line(22, ">    25", "12/15", "-", "□", "(本文已被刪除) <tester>")})},
      {"g3_deleted_entries_seen_by_user", "after jump to 2 ", screen_pos{4, 0},
       list_line(4, ">     2", "12/02", "-", "□", "(已被SYSOP刪除) <tester>")},
      {"h_post_on_Test_and_i_logout", "after s Enter", std::nullopt,
       {{2, 0, "順利貼出佈告，本篇文章不列入記錄，敬請包涵。"}, {23, 1, "▄▄"}}},
      {"h_post_on_Test_and_i_logout", "after $", screen_pos{7, 0},
       join({list_line(7, ">     5", "12/15", "tester", "□", "[問題] 客戶端測試發文"), {{0, 67, "看板《Test》"}}})},
  };
  for (const auto& key : screens) {
    SCOPED_TRACE(key.recording + ": " + key.snapshot);
    replay r(key.recording);
    ASSERT_TRUE(r.to_snapshot(key.snapshot));
    if (key.cursor) {
      EXPECT_EQ(r.view().cursor(), *key.cursor);
    }
    for (const auto& e : key.expected) {
      EXPECT_EQ(r.view().text(e.row, e.col, e.col + columns(e.text)), e.text)
          << "row " << e.row << ", column " << e.col << "; the row reads: " << r.view().line(e.row);
    }
  }
}

// The recorded answers of a pfterm server to a row of requests sent ahead,
// as the scan frames them, given to the link in one piece: each frame taken
// is that request's screen, whole, as the terminal emulator drew it.
TEST(Replay, ARowOfRequestsSentAheadToPftermGivesEachItsOwnFrame) {
  const recording r = load_recording("p_pfterm_window_of_requests");
  std::string before, row, bytes;  // before the row, the row's frames, and since a snapshot
  std::vector<const recording_step*> frames;
  for (const recording_step& step : r.steps) {
    if (step.snapshot_name.empty()) {
      bytes += step.bytes;
    } else if (step.snapshot_name == "cursor on the first result") {
      before += std::exchange(bytes, std::string());
    } else if (step.snapshot_name.starts_with("request sent ahead")) {
      row += std::exchange(bytes, std::string());
      frames.push_back(&step);
    } else if (frames.empty()) {
      before += std::exchange(bytes, std::string());
    }
  }
  ASSERT_EQ(frames.size(), 8u);
  // The server's answers: what came before the row, then, once keys went
  // out (not telnet's answers), all of the row's in one piece.
  class replayed final : public transport {
   public:
    replayed(std::string before, std::string row) : waiting_(std::move(before)), row_(std::move(row)) {}
    void write(std::string_view data) override {
      if (data.find('\x0c') != std::string_view::npos) waiting_ += std::exchange(row_, std::string());
    }
    std::optional<std::string> read(std::chrono::milliseconds) override {
      if (waiting_.empty()) return std::nullopt;
      return std::exchange(waiting_, std::string());
    }

   private:
    std::string waiting_, row_;
  };
  bbs_link link(std::make_unique<replayed>(before, row), text_encoding::big5);
  link.pump(std::chrono::milliseconds(0));
  for (std::size_t k = 0; k < frames.size(); ++k) link.send_ahead("keys");
  for (const recording_step* frame : frames) {
    SCOPED_TRACE(frame->snapshot_name);
    auto drawn = [frame](const screen& s) {
      for (int row = 0; row < screen_rows; ++row)
        if (without_spaces(s.line(row)) != without_spaces(frame->snapshot[row])) return false;
      return true;
    };
    EXPECT_TRUE(link.next_frame(drawn, std::chrono::seconds(1), "a frame")) << link.view().line(0);
  }
}

// The capture that login reads prompts from keeps only the newest bytes, and
// nothing once stopped: a long session keeps no history of what it was sent.
TEST(Terminal, TheCaptureStaysBounded) {
  terminal term(text_encoding::utf8);
  std::string reply;
  term.start_capture();
  const std::string screenful = "\x1b[H\x1b[2J" + std::string(2000, 'x');
  for (int i = 0; i < 200; ++i) term.receive(screenful, reply);  // 400 KB
  term.receive("請輸入代號", reply);
  EXPECT_LE(term.captured().size(), terminal::capture_limit);
  EXPECT_NE(term.captured().find("請輸入代號"), std::string::npos);
  term.stop_capture();
  term.receive(screenful, reply);
  EXPECT_TRUE(term.captured().empty());
}

}  // namespace
