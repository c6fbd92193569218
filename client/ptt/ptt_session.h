// The session with the live service, over a link of our own (client/link/).
// The operations are the files beside it (login.h, logout.h, navigation.h,
// article_scan.h, deleted_entries.h, editor.h), each a few requests over the
// link; the link is kept, and made again when lost, by session_link.h, which
// starts a step again where it stopped. The session composes them: it starts
// a step again after another user's interruption, remembers which search the
// link shows, and answers the client interface.
//
// What the operations return:
// - get_post (query or not): the record as the search's result list shows it:
//   list date, author ID, and the title without ALLPOST's padding and "(Board)"
//   tag (the list cuts long titles); no article is opened, so the status is
//   NOT_DELETED and the IP is absent.
// - crawl_board: for every index, the article's full record: author "ID
//   (nickname)" and full title from its header, the IP from its origin line;
//   for a copy whose original was deleted, the status the original board shows
//   (see deleted_entries.h). Indices beyond the results get no record, and so
//   do results of a search "(Board)" whose tag names another board (a title
//   that merely contains the text): those are not opened, and the log says
//   how many were left out. Resuming after a new connection, the scan checks
//   that the results were not renumbered meanwhile, and fails if they were.
// - post: post_type 1 posts the title exactly as given (no category), sign_file
//   0 adds no signature; other values are refused.
// - logout ends with the connection closed, from any screen, in bounded time;
//   only PTT's own goodbye, and the connection it then closes, is the normal
//   end: any other is logged.
//
// Whatever the operation under way, a lost link is made again and the
// operation goes on where it stopped (see session_link.h); a scan with the
// first entry not yet read, a post only after looking on the board for the
// article first.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/bbs_client.h"
#include "client/link/bbs_link.h"
#include "client/link/service_address.h"
#include "client/ptt/article_scan.h"
#include "client/ptt/list_screen.h"
#include "client/ptt/login.h"
#include "client/ptt/result_pages.h"
#include "client/ptt/session_link.h"
#include "util/secret.h"

struct ptt_session_options {
  // Opens a new connection; throws bbs_error saying why it cannot.
  std::function<std::unique_ptr<transport>()> connect;
  std::string service_name;  // for messages, e.g. "ws.ptt.cc:443"
  std::function<void(std::string_view)> write_log;
  // Progress of a scan; a total of 0 says the scan has ended.
  scan_progress_fn progress;
  std::string version;
  std::chrono::milliseconds wait = std::chrono::seconds(20);  // one screen's deadline
  // Requests a scan keeps in flight (see scan_settings); 1 waits for each screen.
  int scan_window = 1;
  // Whether the scan keeps fewer in flight where the link is fast (see
  // window_for_round_trip): the tool's way; tests of the window leave it off.
  bool window_follows_round_trip = false;
  // What `connect` opens: telnet straight to the server, or a WebSocket to
  // its gateway; the window follows it too (see window_for_round_trip).
  service_address::kind carrier = service_address::kind::telnet;
  // The least time a quiet link is given before a redraw is asked for, and
  // again before it is given up, however fast the service answered so far
  // (see answer_times); never more than `wait`.
  std::chrono::milliseconds shortest_quiet = std::chrono::seconds(2);
  // How often a lost link is made again, and the pause before the first try;
  // each later pause is twice the one before (1 s, 2 s, 4 s).
  int reconnects = 3;
  std::chrono::milliseconds first_pause = std::chrono::seconds(1);
  // The first lines of every article the tool posts. An unfinished article
  // that starts so, kept by the service from a run cut off in the editor, is
  // thrown away at login rather than put among the user's drafts.
  std::vector<std::string> own_text_opening;
  // Today in the board list's form ("12/15", "1/05"): after a post, the log
  // tells of articles of the same title from today on the board. Unset: not told.
  std::function<std::string()> today;
};

class ptt_session final : public bbs_client {
 public:
  explicit ptt_session(ptt_session_options options);
  ~ptt_session() override;
  ptt_session(const ptt_session&) = delete;
  ptt_session& operator=(const ptt_session&) = delete;

  void login(std::string_view account_id, std::string_view password) override;
  void log(std::string_view text) override;
  std::int64_t get_newest_index(data_type::index_type index_type, std::string_view board,
                                data_type::post_search_type search_type,
                                std::string_view search_condition) override;
  std::optional<post_record> get_post(std::string_view board, std::int64_t post_index,
                                      data_type::post_search_type search_type,
                                      std::string_view search_condition, bool query) override;
  // Reads the pages that show those indexes ahead, where the link is slow
  // enough for requests in flight to pay (see window_for_round_trip).
  void hint_next_posts(std::string_view board, data_type::post_search_type search_type,
                       std::string_view search_condition, const std::vector<std::int64_t>& indexes) override;
  crawl_result crawl_board(data_type::index_type index_type, const post_handler_fn& handler,
                           std::string_view board, std::int64_t start_index, std::int64_t end_index,
                           data_type::post_search_type search_type, std::string_view search_condition,
                           bool query) override;
  void post(std::string_view board, std::string_view title, std::string_view content, int post_type,
            int sign_file) override;
  void logout() override;
  std::string V() const override { return options_.version; }

  // Requests whose answer was awaited, since login: what a slow link costs.
  std::uint64_t round_trips() const { return connection_.round_trips(); }
  // Waits that asked a quiet link for a redraw (see bbs_link::quiet_waits).
  std::uint64_t quiet_waits() const { return connection_.quiet_waits(); }
  // New connections made after the link was lost.
  int reconnects() const { return connection_.reconnects(); }

 private:
  // Requests to keep in flight now (see ptt_session_options::scan_window).
  int requests_in_flight();
  // `step`, run again from the start when another user's message or chat
  // request took one of its keys, from the main menu.
  std::function<void()> again_when_interrupted(std::function<void()> step);
  void log_same_title_today(std::string_view board, std::string_view title,
                            const std::vector<list_entry>& same_title);
  // Takes the pages of the results still in flight, so that the link is free
  // for other requests.
  void settle_results();
  // Makes sure the link shows the results of this search; returns the newest.
  std::int64_t on_results(std::string_view board, std::string_view condition);
  std::int64_t open_search(std::string_view board, std::string_view condition);

  ptt_session_options options_;
  session_link connection_;
  struct {
    std::string board, condition;
    std::int64_t newest = 0;
    bool open = false;
  } search_;
  result_pages results_;  // of search_, on the link
};
