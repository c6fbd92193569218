// Both programs as built, given each kind of command line: the answers come
// from main, before anything is asked (standard input holds answers that a
// dialogue would read), and without arguments the dialogue runs as ever.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "client/version.h"
#include "tests/temp_dir.h"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct program_case {
  const char* arguments;
  int status;
  std::string out_start;  // with NAME for the program's name
  std::string err;
};

std::string named(std::string text, const std::string& name) {
  for (std::size_t at; (at = text.find("NAME")) != std::string::npos;) text.replace(at, 4, name);
  return text;
}

TEST(Programs, AnswerTheirCommandLineBeforeAskingAnything) {
  const std::string dir = own_temp_dir();
  std::ofstream(dir + "/input") << "Food\n";  // then the input ends
  const program_case cases[] = {
      {"--help", 0, "用法: NAME [選項]\n", ""},
      {"-V", 0, "NAME " + std::string(quorrel_version) + "\n服務: ", ""},
      {"--board Food", 2, "", "NAME: 無法理解的參數「--board」；用法請見 NAME --help\n"},
      {"", 1, "", "輸入已結束，沒有回答「請輸入每天不得超過幾篇: 」\n"},
  };
  for (const std::string program : {QUORREL_LIVE_BINARY, QUORREL_BINARY}) {
    const std::string name = program.substr(program.rfind('/') + 1);
    for (const program_case& c : cases) {
      SCOPED_TRACE(name + " " + c.arguments);
      const std::string command = "LC_ALL=C.UTF-8 " + program + " " + c.arguments + " <" + dir + "/input >" + dir +
                                  "/out 2>" + dir + "/err";
      const int status = std::system(command.c_str());
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), c.status);
      const std::string out = read_file(dir + "/out");
      EXPECT_TRUE(out.starts_with(named(c.out_start, name))) << out;
      EXPECT_EQ(read_file(dir + "/err"), named(c.err, name));
      // Only the dialogue asks; it asks as ever.
      EXPECT_EQ(out.find("請輸入看板名稱: ") != std::string::npos, *c.arguments == '\0') << out;
    }
  }
}

}  // namespace
