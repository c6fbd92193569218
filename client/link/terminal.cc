#include "client/link/terminal.h"

void terminal::receive(std::string_view bytes, std::string& reply) {
  data_.clear();
  telnet_.receive(bytes, data_, reply);
  if (capturing_) {
    captured_ += data_;
    // Dropped in halves, so that the copying stays linear in what came.
    if (captured_.size() > capture_limit) {
      captured_.erase(0, captured_.size() - capture_limit / 2);
      capture_cut_ = true;
    }
  }
  parser_.feed(data_, screen_);
}

bool terminal::redecode_capture(text_encoding encoding) {
  if (!capturing_ || capture_cut_) return false;
  screen_ = screen_at_capture_;
  parser_ = vt_parser(encoding);
  parser_.feed(captured_, screen_);
  return true;
}
