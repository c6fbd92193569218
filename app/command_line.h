// The command line: without arguments the tool runs its dialogue; otherwise it
// gives the answers every console program gives (its usage, its version, or
// what it did not understand) and ends, asking and connecting nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/console.h"

// What a program tells about itself when asked.
struct program_facts {
  std::string_view name;           // as the user types it: "quorrel"
  std::string_view service;        // the service it talks to, in the user's words
  std::string_view publish_board;  // where the report goes
  std::optional<std::string> source_code_address;  // as the report's footer names them
  std::optional<std::string> download_address;
  bool slash_question_asks_for_help = false;  // "/?", on Windows
};

// Answers `arguments` (those after the program's name, in UTF-8) and returns
// the exit status; none when there are none, and the dialogue is to run.
std::optional<int> answer_command_line(console& user, const std::vector<std::string>& arguments,
                                       const program_facts& facts);
