// The two ways a session call can fail, shared by every layer of the client and
// by the console, so that none of them needs the session interface.
#pragma once

#include <stdexcept>

// A failure of a session call; the message is meant for the user.
class bbs_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A keyboard interrupt that arrived during a session call. Kept apart from
// bbs_error so that the run driver can end quietly instead of reporting a failure.
class interrupted : public std::runtime_error {
 public:
  interrupted() : std::runtime_error("keyboard interrupt") {}
};
