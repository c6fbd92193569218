/*
 * Turns the recorded sessions on disk into steps that tests can replay. A recording is three files
 * sharing one base name: raw server bytes, raw client bytes and a text log. Loading walks the log
 * line by line with a running offset into the server bytes, so steps come out in log order, and a
 * log that does not add up to the whole file is rejected. Replaying feeds the byte steps to a
 * fresh terminal and uses the snapshot steps as stopping points.
 */
#include "tests/client/link/recording.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "client/link/terminal.h"

std::string captures_dir() { return QUORREL_CAPTURES_DIR; }

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string> recording_names() {
  std::vector<std::string> names;
  // The error_code overload keeps a missing folder from throwing, so the caller gets an empty list
  // instead.
  std::error_code error;
  std::filesystem::directory_iterator folder(captures_dir(), error);
  if (error) return names;
  for (const auto& entry : folder) {
    std::string file = entry.path().filename().string();
    // A name ending in ".client.bin" also ends in ".bin", so it is excluded to list a session
    // once. Dropping 4 characters removes ".bin".
    if (file.ends_with(".bin") && !file.ends_with(".client.bin")) names.push_back(file.substr(0, file.size() - 4));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The log says how many server bytes each "<<<" block holds; the blocks cut the
// .bin file into pieces, and "===" snapshots fall between them.
recording load_recording(const std::string& name) {
  recording r;
  r.name = name;
  std::string base = captures_dir() + "/" + name;
  r.server_bytes = read_file(base + ".bin");
  r.client_bytes = read_file(base + ".client.bin");
  std::istringstream log(read_file(base + ".txt"));
  std::size_t offset = 0;
  std::string line;
  while (std::getline(log, line)) {
    if (line.starts_with("<<< ")) {
      // "<<< [  0.604s] 471 bytes"; a log without counts holds all bytes in one block.
      auto close = line.find("] ");
      // The number starts two characters past "] ", and stoul stops at the space after it: "<<< [
      // 0.604s] 471 bytes" gives 471.
      std::size_t count = close == std::string::npos ? r.server_bytes.size() - offset
                                                     : std::stoul(line.substr(close + 2));
      recording_step step;
      // substr shortens a count that runs past the end, but offset still grows by the full count,
      // so the check after the loop notices it.
      step.bytes = r.server_bytes.substr(offset, count);
      step.utf8 = line.find("(rendered as UTF-8)") != std::string::npos;
      offset += count;
      r.steps.push_back(std::move(step));
    } else if (line.starts_with("=== ")) {
      recording_step step;
      auto at = line.find("screen ");
      step.snapshot_name = at == std::string::npos ? line : line.substr(at + 7);
      std::getline(log, line);  // top border
      for (auto& row : step.snapshot) {
        std::getline(log, line);
        row = line.size() > 1 ? line.substr(1) : "";  // drop the left border
      }
      r.steps.push_back(std::move(step));
    }
  }
  if (offset != r.server_bytes.size())
    throw std::runtime_error(name + ": the log accounts for " + std::to_string(offset) + " of " +
                             std::to_string(r.server_bytes.size()) + " bytes");
  return r;
}

screen screen_after(const std::string& name, std::string_view snapshot) {
  recording r = load_recording(name);
  terminal term;
  std::string reply;
  for (const recording_step& step : r.steps) {
    if (step.snapshot_name.empty()) {
      term.set_encoding(step.utf8 ? text_encoding::utf8 : text_encoding::big5);
      term.receive(step.bytes, reply);
    } else if (!snapshot.empty() && step.snapshot_name.find(snapshot) != std::string::npos) {
      // The first match ends the replay here, before later bytes can change the screen.
      return term.view();
    }
  }
  if (!snapshot.empty()) throw std::runtime_error(name + " has no snapshot \"" + std::string(snapshot) + "\"");
  return term.view();
}
