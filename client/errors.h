// The two ways a session call can fail, shared by every layer of the client and
// by the console, so that none of them needs the session interface.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "util/interrupt.h"  // `interrupted`, which comes with Ctrl-C's handling

// A failure of a session call; the message is meant for the user.
class bbs_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;

  // Where the session was when it failed (the step under way, how far it got,
  // what the screen showed), for the failure's trace; empty where no more is
  // known than the message says. Shared, so that copying the failure cannot throw.
  const std::string& where() const {
    static const std::string none;
    return where_ ? *where_ : none;
  }
  void set_where(std::string where) { where_ = std::make_shared<const std::string>(std::move(where)); }

 private:
  std::shared_ptr<const std::string> where_;
};
