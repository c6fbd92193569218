// The line rules every console shares, over a scripted input: where a line
// ends, what the end of input and an end mark do, and that a read that
// brought nothing is asked again.
#include "app/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Gives its chunks one read at a time ("" is a read that brought nothing),
// then the end of input.
class scripted_input final : public line_input<char> {
 public:
  explicit scripted_input(std::vector<std::string> chunks) : chunks_(std::move(chunks)) {}

  std::optional<std::size_t> read(char* into, std::size_t room) override {
    if (next_ == chunks_.size()) return std::nullopt;
    const std::string& chunk = chunks_[next_++];
    EXPECT_LE(chunk.size(), room);
    chunk.copy(into, room);
    return chunk.size();
  }
  secret_text to_utf8(std::string_view line) override { return secret_text(line); }

 private:
  std::vector<std::string> chunks_;
  std::size_t next_ = 0;
};

TEST(LineReader, TakesLinesUpToTheEndOfInput) {
  const struct {
    const char* name;
    std::vector<std::string> chunks;
    bool end_mark;  // Ctrl-Z (0x1a), as on a Windows console
    std::vector<std::string> lines;
  } cases[] = {
      {"line ends, with and without \\r", {"tester\r\nhunter2\n\n"}, false, {"tester", "hunter2", ""}},
      {"a line in pieces, a read with nothing between", {"hun", "", "ter2", "\r", "\n"}, false, {"hunter2"}},
      {"the last line without its end", {"Food\n3"}, false, {"Food", "3"}},
      {"no input at all", {}, false, {}},
      {"the end mark ends the input, keeping what came before it", {"Fo\x1a" "od\r\n"}, true, {"Fo"}},
      {"the end mark alone", {"Food\n", "\x1a\r\n"}, true, {"Food"}},
      {"no end mark: the character is text", {"a\x1a\n"}, false, {"a\x1a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scripted_input input(c.chunks);
    line_reader<char, secret_text> lines(c.end_mark ? std::optional<char>('\x1a') : std::nullopt);
    std::vector<std::string> got;
    while (std::optional<secret_text> line = lines.next(input)) got.emplace_back(line->view());
    EXPECT_EQ(got, c.lines);
    EXPECT_FALSE(lines.next(input));  // the end stays the end
  }
}

TEST(LineReader, RefusesALineLongerThanTheLongestReply) {
  // As much as the reader makes room for: 4096 bytes at a time up to the
  // longest reply, then the two bytes of a "\r\n" that did not come.
  std::vector<std::string> chunks(max_reply_bytes / 4096, std::string(4096, 'x'));
  chunks.push_back("xx");
  chunks.push_back("\n");
  scripted_input input(chunks);
  line_reader<char, secret_text> lines;
  EXPECT_THROW(lines.next(input), reply_too_long);
}

}  // namespace
