// scenario_runner PATH...: runs every scenario file (or every *.json of a
// folder, by name) against the tool and reports PASS or FAIL for each.
#include <algorithm>
#include <filesystem>
#include <iostream>

#include "tests/scenario/run_scenario.h"

namespace fs = std::filesystem;

// Exit status 0 means no scenario failed, 1 that at least one did, and 2 that the command line or
// a scenario file was bad.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: scenario_runner PATH...  (scenario .json files or folders of them)\n";
    return 2;
  }
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    fs::path path = argv[i];
    std::error_code error;
    // A path that does not exist is not a directory either, so it joins the files and
    // read_scenario reports it.
    if (fs::is_directory(path, error)) {
      std::vector<std::string> found;
      for (const auto& item : fs::directory_iterator(path, error))
        if (item.path().extension() == ".json") found.push_back(item.path().string());
      // A directory is listed in no particular order. Sorting each folder by itself keeps the
      // order of the arguments.
      std::sort(found.begin(), found.end());
      files.insert(files.end(), found.begin(), found.end());
    } else {
      files.push_back(path.string());
    }
  }

  // Every file is read before the first scenario runs, so a malformed one ends the program before
  // any PASS or FAIL line.
  std::vector<scenario> scenarios;
  try {
    for (const std::string& file : files) scenarios.push_back(read_scenario(file));
  } catch (const scenario_format_error& error) {
    std::cerr << "scenario_runner: " << error.what() << "\n";
    return 2;
  }

  int passed = 0, failed = 0;
  for (const scenario& script : scenarios) {
    std::vector<std::string> found = differences(script.expect, run_scenario(script));
    if (found.empty()) {
      ++passed;
      std::cout << "PASS " << script.name << "\n";
    } else {
      ++failed;
      std::cout << "FAIL " << script.name << "\n";
      for (const std::string& difference : found) std::cout << "    " << difference << "\n";
    }
  }
  std::cout << passed << " passed, " << failed << " failed\n";
  return failed ? 1 : 0;
}
