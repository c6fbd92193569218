// The command line's answers: usage and version on standard output with
// status 0, one line on standard error with status 2 for anything else (held
// on the screen where the window would close with the program), and nothing
// asked; no arguments leave the dialogue to run.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/version.h"

namespace {

// Fails the test when anything is read: the command line's answers ask nothing.
class no_input_console final : public console {
 public:
  void write(std::string_view text) override { out += text; }
  void write_error(std::string_view text) override { err += text; }
  std::optional<std::string> read_line() override {
    ADD_FAILURE() << "read a line";
    return std::nullopt;
  }
  std::optional<secret_text> read_password() override {
    ADD_FAILURE() << "read a password";
    return std::nullopt;
  }
  std::optional<std::string> write_failure() const override { return failure; }
  void hold_window() override { ++holds; }

  std::string out, err;
  int holds = 0;
  std::optional<std::string> failure;
};

enum class shown { nothing, help, version };

struct command_case {
  std::vector<std::string> arguments;
  bool windows;  // "/?" asks for help
  std::optional<int> status;
  shown out;
  std::string err;
};

program_facts facts(bool windows) {
  return {.name = "quorrel",
          .service = "telnet://127.0.0.1:8023",
          .publish_board = "Test",
          .source_code_address = "https://example.org/source",
          .download_address = std::nullopt,
          .slash_question_asks_for_help = windows};
}

const std::string version =
    "quorrel " + std::string(quorrel_version) + "\n"
    "服務: telnet://127.0.0.1:8023\n"
    "超貼工具原始碼: https://example.org/source\n"
    "超貼工具直接打包下載: （這份工具未註明下載位址）\n";

TEST(CommandLine, AnswersHelpVersionAndMisuseWithoutAskingAnything) {
  const std::string not_understood = "quorrel: 無法理解的參數「";
  const std::string extra = "quorrel: 多餘的參數「";
  const std::string see_help = "」；用法請見 quorrel --help\n";
  const command_case cases[] = {
      {{}, false, std::nullopt, shown::nothing, ""},
      {{}, true, std::nullopt, shown::nothing, ""},
      {{"--help"}, false, 0, shown::help, ""},
      {{"-h"}, true, 0, shown::help, ""},
      {{"/?"}, true, 0, shown::help, ""},
      {{"/?"}, false, 2, shown::nothing, not_understood + "/?" + see_help},
      {{"--version"}, false, 0, shown::version, ""},
      {{"-V"}, true, 0, shown::version, ""},
      // Near misses and what a user might try instead of answering a question.
      {{"-v"}, false, 2, shown::nothing, not_understood + "-v" + see_help},
      {{"--help=all"}, false, 2, shown::nothing, not_understood + "--help=all" + see_help},
      {{"/H"}, true, 2, shown::nothing, not_understood + "/H" + see_help},
      {{"Food"}, false, 2, shown::nothing, not_understood + "Food" + see_help},
      {{"看板"}, true, 2, shown::nothing, not_understood + "看板" + see_help},
      {{""}, false, 2, shown::nothing, not_understood + see_help},
      {{"--"}, false, 2, shown::nothing, not_understood + "--" + see_help},
      // An answer takes the whole command line: what follows it is named.
      {{"--help", "Food"}, false, 2, shown::nothing, extra + "Food" + see_help},
      {{"--version", "--help"}, false, 2, shown::nothing, extra + "--help" + see_help},
      {{"Food", "--help"}, false, 2, shown::nothing, not_understood + "Food" + see_help},
  };
  for (const command_case& c : cases) {
    std::string line;
    for (const std::string& argument : c.arguments) line += " [" + argument + "]";
    SCOPED_TRACE("quorrel" + line + (c.windows ? " on Windows" : ""));
    no_input_console user;
    EXPECT_EQ(answer_command_line(user, c.arguments, facts(c.windows)), c.status);
    EXPECT_EQ(user.err, c.err);
    EXPECT_EQ(user.holds, c.status == 2 ? 1 : 0);
    switch (c.out) {
      case shown::nothing:
        EXPECT_EQ(user.out, "");
        break;
      case shown::version:
        EXPECT_EQ(user.out, version);
        break;
      case shown::help:
        EXPECT_TRUE(user.out.starts_with("用法: quorrel [選項]\n")) << user.out;
        for (const char* fact : {"服務: telnet://127.0.0.1:8023\n", "發表在 Test 板", "--version", "\n  2    "})
          EXPECT_NE(user.out.find(fact), std::string::npos) << fact << " missing from\n" << user.out;
        EXPECT_EQ(user.out.find("/?") != std::string::npos, c.windows) << user.out;
        break;
    }
  }
}

// As after a run: help that never reached the user (a closed pipe) fails.
TEST(CommandLine, HelpThatCannotBeWrittenFailsSayingWhy) {
  no_input_console user;
  user.failure = "無法寫出標準輸出（Broken pipe）";
  EXPECT_EQ(answer_command_line(user, {"--help"}, facts(false)), 1);
  EXPECT_EQ(user.err, "無法寫出標準輸出（Broken pipe）\n");
}

}  // namespace
