// Programs that the live tests run: the server kit's commands, and helpers that
// run beside a test (a TLS WebSocket bridge).
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

struct command_result {
  int status = -1;  // the exit status; -1 when the program did not exit normally
  std::string out, err;
};

// Runs argv[0] (looked up in PATH) to its end with `input` on standard input.
// Throws std::runtime_error when it cannot be started.
command_result run_command(const std::vector<std::string>& argv, std::string_view input = {});

// A program running beside a test, in a process group of its own; the group is
// ended when this goes. Its output goes to `log_path`.
class background_process {
 public:
  background_process(const std::vector<std::string>& argv, const std::string& log_path);
  ~background_process();
  background_process(const background_process&) = delete;
  background_process& operator=(const background_process&) = delete;

  // Whether it still runs.
  bool running();

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};
