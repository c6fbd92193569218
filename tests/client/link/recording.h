// The recorded sessions in tests/data/ptt-captures, as tests replay them.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "client/link/screen.h"

// One piece of server output, or a screen snapshot taken after the bytes before it.
struct recording_step {
  std::string bytes;          // server bytes; empty for a snapshot
  bool utf8 = false;          // the log rendered these bytes as UTF-8
  std::string snapshot_name;  // e.g. "after userid"; empty for bytes
  std::array<std::string, screen_rows> snapshot;  // rows as the log drew them
};

struct recording {
  std::string name;
  std::string server_bytes;
  std::string client_bytes;
  std::vector<recording_step> steps;
};

std::string captures_dir();
// Sorted; empty when the folder is missing or holds none.
std::vector<std::string> recording_names();
recording load_recording(const std::string& name);
std::string read_file(const std::string& path);
// The screen at the recording's first snapshot whose name contains `snapshot`,
// or after all its bytes when `snapshot` is empty.
screen screen_after(const std::string& name, std::string_view snapshot);
