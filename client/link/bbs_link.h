// A connection to the service as the session logic uses it: send keys, then wait
// until the screen shows what is expected.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "client/errors.h"
#include "client/secret.h"
#include "client/link/answer_times.h"
#include "client/link/terminal.h"
#include "client/link/transport.h"

using screen_ready_fn = std::function<bool(const screen&)>;

// The screen awaited did not come, though the service is there: asked for a
// redraw, it drew another screen (quoted in the message).
class wait_timeout : public bbs_error {
 public:
  using bbs_error::bbs_error;
};

// The link is gone: the service closed or reset the connection, or it has
// gone dead (see link_silent). A new connection may work.
class link_lost : public bbs_error {
 public:
  using bbs_error::bbs_error;
};

// The silent kind of link_lost: while a screen was awaited nothing came for a
// while, and a redraw asked for then brought nothing either.
class link_silent : public link_lost {
 public:
  using link_lost::link_lost;
};

class bbs_link {
 public:
  // `times`: what earlier links of the session saw of the service's pace.
  explicit bbs_link(std::unique_ptr<transport> connection, text_encoding encoding = text_encoding::big5,
                    answer_times times = answer_times())
      : connection_(std::move(connection)), terminal_(encoding), times_(times) {}

  // Sends keys as typed; 0xFF is escaped for telnet. Throws link_lost when the
  // connection is gone. Keys may be a password:
  // the link wipes its own copy once they are written. Each Ctrl-L among them
  // is a redraw owed (see wait_for).
  void send(std::string_view keys);
  // Reads until `ready` holds for the screen, and every redraw asked for so far
  // has come: a redraw still on its way shows a screen from before the keys
  // sent since, and is never judged as their answer. When `fresh_only` is set,
  // the screen as it stands does not count: at least one new piece of output
  // must arrive first (so that a key's answer is not mistaken for the screen
  // before it).
  //
  // When `timeout` passes, or the link stays quiet for the quiet limit (see
  // answer_times), the service is asked for a redraw (Ctrl-L) and given as long
  // again: a whole screen that comes is judged, and when it is not the one
  // awaited the wait throws wait_timeout naming `what` and quoting the screen's
  // top line; when nothing at all comes, the link is dead: link_silent.
  // `service_pause`: the service may keep quiet that long here of its own
  // accord (it sleeps at some steps), which the quiet limit allows for.
  // Throws link_lost when the connection is gone, and `interrupted` on Ctrl-C.
  void wait_for(const screen_ready_fn& ready, std::chrono::milliseconds timeout, std::string_view what,
                bool fresh_only = false, std::chrono::milliseconds service_pause = {});
  // wait_for for a service that answers no redraw (a login daemon's prompts
  // ring the bell at a Ctrl-L): nothing is asked, and a link that has not
  // brought a `ready` screen within `timeout` is taken for dead: link_silent.
  void wait_unprompted(const screen_ready_fn& ready, std::chrono::milliseconds timeout, std::string_view what,
                       bool fresh_only = false);
  // send() then wait_for() with fresh_only.
  void send_and_wait(std::string_view keys, const screen_ready_fn& ready, std::chrono::milliseconds timeout,
                     std::string_view what);
  // Sends keys and then Ctrl-L, which makes the server clear the screen and draw
  // all of it again, top to bottom, once it has dealt with the keys. Waits until a
  // clear has come after the keys and `ready` holds: the screen judged is then one
  // whole new frame, never an old one or a mix of two, however the bytes were cut
  // up on their way. `ready` must look at the last row that the frame draws.
  // `unless`, when given, ends the wait at once, redraw or not (any redraw
  // still owed is then awaited by the next wait): for screens that may come
  // instead of the answer and hold the keys up.
  void request(std::string_view keys, const screen_ready_fn& ready, std::chrono::milliseconds timeout,
               std::string_view what, const screen_ready_fn& unless = {});
  // Pipelining: requests sent before the frames of earlier ones came, their
  // frames taken in the order sent. The service answers keys in the order it
  // gets them and draws the whole screen for each Ctrl-L when it reads it, so
  // each request's frame is the screen as it stands just before the next
  // clear; what comes after it is kept back until that frame is taken.
  //
  // Sends keys and then Ctrl-L, as request does, without waiting. The
  // requests before must have been answered (no redraw owed). The server
  // draws only once it has no key left, and may get the bytes cut anywhere,
  // so each request is framed: a Ctrl-L before the keys, which ends the
  // frame before, and telnet NOPs after its own Ctrl-L, enough that the
  // server's read of it ends before the next request's keys.
  void send_ahead(std::string_view keys);
  // Requests sent ahead whose frame was not taken yet.
  int in_flight() const { return in_flight_; }
  // Nothing asked for is still on its way: no request in flight, no redraw
  // owed, and the last keys sent were answered by a screen that a wait
  // judged (or a drain ended on the service's quiet). Otherwise (a wait cut short by Ctrl-C or that ran out, say) the
  // screen may still change without more keys.
  bool settled() const { return in_flight_ == 0 && redraws_owed_ == 0 && answered_; }
  // Takes the frame of the oldest request in flight: true when `ready` holds
  // for it, judged whole (the next frame has begun, or `ready` holds on the
  // last one); false when it came and `ready` does not hold, or it did not
  // come within `timeout`. The frame is taken either way, and the screen
  // shows it until the next call. A link quiet for the quiet limit is asked
  // for a redraw, as in wait_for: link_silent when even that brings nothing
  // (`what` names the frame awaited). Throws link_lost when the connection is
  // gone, and `interrupted` on Ctrl-C; after a throw nothing is in flight.
  bool next_frame(const screen_ready_fn& ready, std::chrono::milliseconds timeout, std::string_view what);
  // Gives up the frames still in flight: reads until every redraw asked for
  // came and the last frame is whole, which `whole` tells when given (any
  // screen those requests may lead to); without it, or when the screen is no
  // whole one, until the service has been quiet a moment, a quiet wait.
  // Within `timeout`; the screen then shows the last frame.
  void drain(std::chrono::milliseconds timeout, const screen_ready_fn& whole = {});

  // Reads for at most `wait` and applies what came; true when anything did.
  // Takes in what follows at once too, so that a screen is judged whole, but
  // never past `wait` nor more than a bounded amount: a server that never
  // pauses cannot hold it.
  bool pump(std::chrono::milliseconds wait);
  // Keys sent whose answer was awaited (request, send_and_wait, send and then
  // wait_for; for requests sent ahead, a wait for a frame whose request went
  // out after the last wait counted, which answers keys sent with send()
  // before it too): the cost that counts on a slow link.
  std::uint64_t round_trips() const { return round_trips_; }
  // Waits that ran out of time or ended on a quiet link (a redraw asked
  // for, or a drain that could not tell its last frame whole): on a service
  // that answers, each is time lost.
  std::uint64_t quiet_waits() const { return quiet_waits_; }
  // The server's data bytes from now on, undecoded: see terminal::start_capture.
  void start_capture() { terminal_.start_capture(); }
  void stop_capture() { terminal_.stop_capture(); }
  // See terminal::redecode_capture; the link goes on in `encoding`.
  bool redecode_capture(text_encoding encoding) { return terminal_.redecode_capture(encoding); }
  const std::string& captured() const { return terminal_.captured(); }

  const screen& view() const { return terminal_.view(); }
  // The service's pace as this link saw it, for the session's next link.
  const answer_times& times() const { return times_; }
  answer_times& times() { return times_; }
  // Redraws asked for whose clear has not come yet.
  int redraws_owed() const { return redraws_owed_; }
  void set_encoding(text_encoding encoding) { terminal_.set_encoding(encoding); }
  text_encoding encoding() const { return terminal_.encoding(); }

  // The link's buffer of keys on their way out, in use or not, so that a test
  // can see that a password sent left nothing behind.
  std::string_view outgoing_storage() const { return out_.storage(); }

 private:
  // Counts the clears that came since last counted against the redraws owed.
  void count_clears();
  // terminal::hold_after_clear, with the clears it lets through counted.
  void hold_after_clear(std::optional<std::uint64_t> limit);
  // The connection's own calls; a failure of the connection is link_lost.
  void write(std::string_view bytes);
  std::optional<std::string> read(std::chrono::milliseconds wait);
  // send() without counting a round trip: for senders that count their own;
  // `nops` telnet NOPs after the keys.
  void send_keys(std::string_view keys, std::size_t nops = 0);
  // wait_for, also ended by `unless` whatever redraws are owed.
  // `ask_redraw` false: see wait_unprompted.
  void await(const screen_ready_fn& ready, const screen_ready_fn& unless, std::chrono::milliseconds timeout,
             std::string_view what, bool fresh_only, std::chrono::milliseconds service_pause, bool ask_redraw = true);
  // link_silent, saying what was awaited since `start` and what did not come.
  [[noreturn]] void throw_silent(std::string_view what, std::chrono::steady_clock::time_point start,
                                 std::string_view missing) const;
  std::string stopped_at(std::string_view what, std::chrono::steady_clock::time_point start) const;

  std::unique_ptr<transport> connection_;
  terminal terminal_;
  std::string reply_;
  std::uint64_t round_trips_ = 0;
  std::uint64_t quiet_waits_ = 0;
  secret_text out_;
  answer_times times_;
  int redraws_owed_ = 0;
  int in_flight_ = 0;               // requests sent ahead, frames not taken
  std::uint64_t frames_end_ = 0;    // the clear count of the last frame taken
  std::uint64_t sent_ = 0;          // requests sent, ahead or not
  std::uint64_t counted_upto_ = 0;  // requests whose wait is counted in round_trips_
  bool keys_unanswered_ = false;    // keys sent with send() that no wait has counted yet
  bool answered_ = true;            // no keys sent since a wait last judged its screen
  std::uint64_t clears_seen_ = 0;
  std::chrono::steady_clock::time_point first_heard_;  // when the last pump's first bytes came
};
