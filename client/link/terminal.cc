/*
 * Takes server bytes through telnet and the parser to the screen, recording the data on the way
 * while a capture runs.
 */
#include "client/link/terminal.h"

void terminal::receive(std::string_view bytes, std::string& reply) {
  data_.clear();
  telnet_.receive(bytes, data_, reply);
  if (capturing_) {
    captured_ += data_;
    // Dropped in halves, so that the copying stays linear in what came.
    if (captured_.size() > capture_limit) {
      // At 65537 bytes the newest 32768 stay, so the next cut is over 32 KB away.
      captured_.erase(0, captured_.size() - capture_limit / 2);
      capture_cut_ = true;
    }
  }
  apply(data_);
}

void terminal::apply(std::string_view data) {
  if (!clear_limit_ && held_.empty()) {
    parser_.feed(data, screen_);
    return;
  }
  held_.append(data);
  const std::size_t taken = parser_.feed(held_, screen_, clear_limit_.value_or(UINT64_MAX));
  // What stays begins with the J that would clear; the parser remembers the sequence before it.
  held_.erase(0, taken);
}

void terminal::hold_after_clear(std::optional<std::uint64_t> limit) {
  clear_limit_ = limit;
  apply({});
}

bool terminal::redecode_capture(text_encoding encoding) {
  if (!capturing_ || capture_cut_) return false;
  screen_ = screen_at_capture_;
  parser_ = vt_parser(encoding);
  parser_.feed(captured_, screen_);
  return true;
}
