// A service that answers keys with screens, for testing what the session does
// across several screens without a server: each write must be the next
// expected keys, and is answered with that step's screen, drawn whole after a
// clear as the server's redraw is.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "client/link/bbs_link.h"
#include "client/link/transport.h"

struct scripted_step {
  std::string keys;                // what the session must send, Ctrl-L included
  std::vector<std::string> rows;   // the screen it gets back, top to bottom (UTF-8)
};

// The bytes that draw `rows` on a cleared screen, row by row.
inline std::string drawn(const std::vector<std::string>& rows) {
  std::string bytes = "\x1b[H\x1b[2J";
  for (std::size_t row = 0; row < rows.size(); ++row)
    if (!rows[row].empty()) bytes.append("\x1b[").append(std::to_string(row + 1)).append(";1H").append(rows[row]);
  return bytes;
}

class scripted_service final : public transport {
 public:
  // `initial` is on screen before any key.
  explicit scripted_service(std::deque<scripted_step> steps, const std::vector<std::string>& initial = {})
      : steps_(std::move(steps)), pending_(initial.empty() ? std::string() : drawn(initial)), shown_(initial) {}

  void write(std::string_view data) override {
    if (steps_.empty()) {
      ADD_FAILURE() << "keys after the script's end: " << escaped(data);
      return;
    }
    std::string keys = keys_in(data);
    // A request sent ahead starts with a redraw of the screen as it is.
    if (keys.size() > 1 && keys.front() == '\x0c') {
      keys.erase(0, 1);
      pending_ += drawn(shown_);
    }
    scripted_step step = std::move(steps_.front());
    steps_.pop_front();
    EXPECT_EQ(escaped(keys), escaped(step.keys)) << "step " << ++taken_;
    pending_ += drawn(step.rows);
    shown_ = step.rows;
  }

  std::optional<std::string> read(std::chrono::milliseconds) override {
    if (pending_.empty()) return std::nullopt;
    return std::exchange(pending_, std::string());
  }

  std::size_t steps_left() const { return steps_.size(); }

  // The keys of what the session wrote, as the server takes them: without
  // the telnet commands that pad a request sent ahead.
  static std::string keys_in(std::string_view data) {
    std::string keys;
    for (std::size_t i = 0; i < data.size(); ++i) {
      if (static_cast<unsigned char>(data[i]) != 0xff || i + 1 == data.size()) {
        keys += data[i];
        continue;
      }
      const auto command = static_cast<unsigned char>(data[++i]);
      if (command == 0xff) keys += data[i];
      else if (command >= 0xfb) ++i;  // WILL, WONT, DO, DONT: an option follows
    }
    return keys;
  }

  // Control bytes shown as ^X, for readable differences.
  static std::string escaped(std::string_view keys) {
    std::string out;
    for (char c : keys) {
      if (static_cast<unsigned char>(c) < 0x20) out.append("^").push_back(static_cast<char>(c + '@'));
      else out.push_back(c);
    }
    return out;
  }

 private:
  std::deque<scripted_step> steps_;
  std::string pending_;
  std::vector<std::string> shown_;  // the screen drawn last
  int taken_ = 0;
};

// A link over a scripted service in UTF-8; `service` is left pointing at it.
inline std::unique_ptr<bbs_link> scripted_link(std::deque<scripted_step> steps, scripted_service*& service,
                                               const std::vector<std::string>& initial = {}) {
  auto transport = std::make_unique<scripted_service>(std::move(steps), initial);
  service = transport.get();
  auto link = std::make_unique<bbs_link>(std::move(transport), text_encoding::utf8);
  link->pump(std::chrono::milliseconds(0));
  return link;
}
