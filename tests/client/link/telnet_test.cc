/*
 * Tests the telnet layer, which splits a server's byte stream into screen data and commands and
 * builds the replies to send back. Recorded sessions supply realistic input, with the recorded
 * client's own opening commands as the expected reply. Small hand-made streams then cover option
 * negotiation, subnegotiations and malformed input. The layer keeps state between calls, so
 * independent cases use a new object.
 */
#include "client/link/telnet.h"

#include <gtest/gtest.h>

#include "tests/client/link/recording.h"

namespace {

// Building from integers lets a stream hold zero bytes, such as option 0, which would cut short a
// string made from a C literal.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;

// The telnet commands at the start of `client`, before the first keystroke.
std::string leading_commands(const std::string& client) {
  std::size_t at = 0;
  // The cast matters where char is signed: byte 255 would read as -1 and not equal IAC.
  while (at + 2 < client.size() && static_cast<unsigned char>(client[at]) == IAC) {
    // Commands other than a subnegotiation are taken as three bytes: IAC, verb, option.
    if (static_cast<unsigned char>(client[at + 1]) != SB) {
      at += 3;
      continue;
    }
    std::size_t end = client.find(bytes({IAC, SE}), at);
    // The end includes the two bytes of IAC SE. Without them, the rest of the client's bytes count
    // as commands.
    at = end == std::string::npos ? client.size() : end + 2;
  }
  return client.substr(0, at);
}

// Our answers to each recorded server must be exactly what the recorded client
// sent before it typed anything, and the data must come through with the commands
// taken out, however the bytes are split.
TEST(Telnet, AnswersEachRecordingAsTheRecordedClientDid) {
  const std::vector<std::string> names = recording_names();
  ASSERT_FALSE(names.empty()) << "no recordings in " << captures_dir();
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    recording r = load_recording(name);
    telnet whole;
    std::string data, reply;
    whole.receive(r.server_bytes, data, reply);
    EXPECT_EQ(reply, leading_commands(r.client_bytes));
    EXPECT_EQ(data.find(static_cast<char>(IAC)), std::string::npos);

    telnet split;
    std::string split_data, split_reply;
    // Single-byte reads cut through every multi-byte command, so the result matches only if a
    // half-read command is remembered between calls.
    for (char c : r.server_bytes) split.receive(std::string_view(&c, 1), split_data, split_reply);
    EXPECT_EQ(split_data, data);
    EXPECT_EQ(split_reply, reply);
  }
}

TEST(Telnet, SeparatesDataFromCommands) {
  struct example {
    const char* what;
    std::string in, data, reply;
  } examples[] = {
      {"doubled IAC is one data byte", std::string("a") + bytes({IAC, IAC}) + "b", std::string("a") + bytes({IAC}) + "b", ""},
      {"unknown DO is refused", bytes({IAC, DO, 5}), "", bytes({IAC, WONT, 5})},
      {"unknown WILL is refused", bytes({IAC, WILL, 42}), "", bytes({IAC, DONT, 42})},
      {"an accepted option is answered once", bytes({IAC, DO, 24, IAC, DO, 24}), "", bytes({IAC, WILL, 24})},
      {"DONT after WILL is acknowledged", bytes({IAC, DO, 0, IAC, DONT, 0, IAC, DONT, 0}), "",
       bytes({IAC, WILL, 0, IAC, WONT, 0})},
      {"WONT for something never agreed is not answered", bytes({IAC, WONT, 1}), "", ""},
      {"NAWS is answered with 80x24", bytes({IAC, DO, 31}), "",
       bytes({IAC, WILL, 31, IAC, SB, 31, 0, 80, 0, 24, IAC, SE})},
      {"TTYPE SEND with a doubled IAC inside is still a request",
       bytes({IAC, SB, 24, 1, IAC, IAC, IAC, SE}) + "x", "x",
       bytes({IAC, SB, 24, 0}) + "VT100" + bytes({IAC, SE})},
      {"other subnegotiations are skipped", bytes({IAC, SB, 39, 1, 2, 3, IAC, SE}) + "x", "x", ""},
      {"a subnegotiation missing its SE ends at the next command", bytes({IAC, SB, 24, 1, IAC, DO, 3}) + "x",
       "x", bytes({IAC, WONT, 3})},
      {"NOP and GA are dropped", std::string("a") + bytes({IAC, 241, IAC, 249}) + "b", "ab", ""},
  };
  for (const auto& e : examples) {
    SCOPED_TRACE(e.what);
    // A new object per example matters because agreed options are remembered. In the DONT example,
    // DO 0 gives WILL 0, the first DONT 0 gives WONT 0, and the second gives nothing because the
    // option is already off.
    telnet t;
    std::string data, reply;
    t.receive(e.in, data, reply);
    EXPECT_EQ(data, e.data);
    EXPECT_EQ(reply, e.reply);
  }
}

TEST(Telnet, LongSubnegotiationIsBounded) {
  telnet t;
  std::string data, reply;
  // The body is 1,048,576 bytes of z. It is no terminal type request, which would have 1 after the
  // 24, so no reply is due, and "ok" shows that data resumes after IAC SE.
  t.receive(bytes({IAC, SB, 24}) + std::string(1 << 20, 'z') + bytes({IAC, SE}) + "ok", data, reply);
  EXPECT_EQ(data, "ok");
  EXPECT_EQ(reply, "");
}

TEST(Telnet, EscapeDoublesIac) {
  // A data byte of 255 goes out twice, or the receiver would take it for the start of a command.
  EXPECT_EQ(telnet_escape(std::string("a") + bytes({IAC}) + "b"), std::string("a") + bytes({IAC, IAC}) + "b");
  EXPECT_EQ(telnet_escape("tester,\r"), "tester,\r");
}

}  // namespace
