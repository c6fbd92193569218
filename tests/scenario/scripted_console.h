// A console that answers from a list of replies and keeps what was written.
#pragma once

#include <deque>
#include <string>

#include "app/console.h"

class scripted_console final : public console {
 public:
  explicit scripted_console(const std::vector<std::string>& replies) : replies_(replies.begin(), replies.end()) {}

  void write(std::string_view text) override { out += text; }
  void write_error(std::string_view text) override { err += text; }
  std::optional<std::string> read_line() override {
    if (replies_.empty()) return std::nullopt;
    std::string reply = std::move(replies_.front());
    replies_.pop_front();
    return reply;
  }
  std::optional<secret_text> read_password() override {
    std::optional<std::string> reply = read_line();
    if (!reply) return std::nullopt;
    return secret_text(*reply);
  }
  void hold_window() override { ++holds; }

  std::string out;
  std::string err;
  int holds = 0;  // times the run asked to keep the window open

 private:
  std::deque<std::string> replies_;
};
