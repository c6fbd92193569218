#include "client/link/terminal.h"

void terminal::receive(std::string_view bytes, std::string& reply) {
  data_.clear();
  telnet_.receive(bytes, data_, reply);
  if (capturing_) captured_ += data_;
  parser_.feed(data_, screen_);
}
