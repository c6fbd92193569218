// The program's command line as the system gives it: its arguments in UTF-8,
// and whether "/?" asks for help, as it does for the console programs of
// Windows.
#pragma once

#include <string>
#include <vector>

// The arguments after the program's name, from main's argc and argv: on POSIX
// in the locale's codeset (an argument it cannot read is kept as it came), on
// Windows from the command line the process was given, in UTF-16.
std::vector<std::string> program_arguments(int argc, char** argv);

extern const bool slash_question_asks_for_help;
