// The session's link to PTT, kept: it holds the account and password for new
// logins, and makes a lost link again. A step run through it (with_reconnects)
// that meets a lost link (closed, reset, or dead: quiet while a screen was
// awaited, and silent even when asked for a redraw) is run again from its
// start on a new connection, logged in anew (keeping the other connection as
// the service asks), after a pause that doubles each time. A step keeps what
// it has done across tries, so it goes on where it stopped.
//
// A first connection whose service never shows its login screen fails at
// once: a session that never began has nothing to go back to. Only the
// service's own refusal ends the new logins early; a link that cannot be made
// again is the step's failure, saying so (link_not_restored).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/link/bbs_link.h"
#include "client/link/transport.h"
#include "util/secret.h"

struct session_link_settings {
  // Opens a new connection; throws bbs_error saying why it cannot.
  std::function<std::unique_ptr<transport>()> connect;
  std::string service_name;  // for messages, e.g. "ws.ptt.cc:443"
  std::function<void(std::string_view)> write_log;
  std::chrono::milliseconds wait;            // one screen's deadline
  std::chrono::milliseconds shortest_quiet;  // see answer_times
  int reconnects;                            // how often a lost link is made again
  std::chrono::milliseconds first_pause;     // before the first; each later one twice the one before
  // The first lines of every article the tool posts: a draft the service
  // kept that starts so is the tool's own, thrown away at login.
  std::vector<std::string> own_text_opening;
};

// The link was lost and could not be made again: the run's failure, whatever
// the step under way would have said of its own.
class link_not_restored : public bbs_error {
 public:
  using bbs_error::bbs_error;
};

class session_link {
 public:
  // `on_drop` is told whenever the link goes: what it showed is gone with it.
  session_link(session_link_settings settings, std::function<void()> on_drop);
  ~session_link();
  session_link(const session_link&) = delete;
  session_link& operator=(const session_link&) = delete;

  // Connects and logs in (new connections where the link drops after the
  // login screen); from then on a lost link is made again. Throws bbs_error
  // saying why not: the ID the tool cannot use, no connection, the service's
  // refusal or silence, quoting its screen.
  void start_session(std::string_view account_id, std::string_view password);
  // Runs `step`; when the link is lost, connects and logs in again (up to
  // settings' reconnects times, pausing longer each time) and runs `step`
  // again. One that got further before the link was lost again (`progress`'s
  // count grew) had a link that worked, so the new drop gets its own tries.
  // `doing` and `progress` name what was under way, for the failure after the
  // last try.
  struct step_progress {
    std::function<std::int64_t()> count;
    std::function<std::string()> text;
  };
  void with_reconnects(std::string_view doing, const std::function<void()>& step, const step_progress& progress = {});
  // `step`, run again from the start when another user's message or chat
  // request took one of its keys (see session_events.h), `on_interruption`
  // told first; a few times, then it fails saying what to change.
  static std::function<void()> again_when_interrupted(std::function<void()> step,
                                                      std::function<void()> on_interruption);
  // Forgets the password and ends the session: a link lost from now on is not
  // made again. The link itself stays for logging out.
  void end_session();
  // Closes the link, if any.
  void drop();

  // The link; throws bbs_error when there is none (not logged in).
  bbs_link& link();
  // The link, if any, and whether it went through a login.
  bbs_link* current() { return link_.get(); }
  bool logged_in() const { return logged_in_; }
  const std::string& account() const { return account_; }
  // The service's pace: the link's while there is one, else what the last one saw.
  answer_times& times();
  // The lines of the article being typed, while a post is under way: a
  // connection lost in the editor leaves this text with the service, and the
  // next login must know it for the tool's.
  void typing(std::vector<std::string> lines) { typing_ = std::move(lines); }

  std::uint64_t round_trips() const { return past_round_trips_ + (link_ ? link_->round_trips() : 0); }
  std::uint64_t quiet_waits() const { return past_quiet_waits_ + (link_ ? link_->quiet_waits() : 0); }
  int reconnects() const { return reconnects_; }

 private:
  std::unique_ptr<bbs_link> new_link();
  // One try at a new connection and login; false, with `failure` set, when the
  // connection fails, or drops or dies during the login, or the login does not
  // finish; throws login_refused only when the service refuses the login.
  bool reconnect(int attempt, std::string& failure);
  // Logs in on link_ with the held account and password: the first login's
  // and every new one's.
  void log_in_on_link();
  // Whether a draft that the service kept, as the login shows it, is the
  // tool's own: the text being typed, or an article of the tool's.
  bool own_draft(const std::vector<std::string>& shown) const;
  void log(std::string_view text) const;
  // For a failure's trace: the step, how far it got, the screen, the new connections.
  std::string where_now(std::string_view doing, const step_progress& progress) const;

  session_link_settings settings_;
  std::function<void()> on_drop_;
  std::unique_ptr<bbs_link> link_;
  answer_times times_;
  bool logged_in_ = false;  // on link_
  // A login went through and the session did not end: a lost link is worth making again.
  bool in_session_ = false;
  std::string account_;
  secret_text password_;  // held only for logging in again, wiped with the session
  std::vector<std::string> typing_;
  std::uint64_t past_round_trips_ = 0;
  std::uint64_t past_quiet_waits_ = 0;
  int reconnects_ = 0;
};
