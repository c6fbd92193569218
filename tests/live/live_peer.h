// The PTT server of a test run (started by tests/live/peer_fixture.sh) and
// the kit's data commands, for the live tests and the round-trip benchmark.
// Articles are dated in days before today in Taipei, the service's days.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct article {
  std::string board;
  int days_ago = 1;
  std::string time = "12:00:00";  // HH:MM:SS in Taipei
  std::string author, nick, ip, title;
  std::string deleted;  // "", "author" or "moderator": deleted right after it is written
  std::string body;
};

struct stored_article {
  std::string aid, file, board;
};

// A push (推文) on an article, as the server writes it under the text.
struct push {
  enum class kind { good, bad, arrow };  // 推, 噓, →
  kind how = kind::good;
  std::string id;    // the pusher's account
  std::string text;  // at most 61 - id's length bytes in Big5
  int days_ago = 1;
  std::string time = "12:00";  // HH:MM in Taipei
};

// An entry of a board's index (its .DIR), which is what the board lists.
struct listed_article {
  std::string file, owner, title;
  int pushes = 0;  // the count the list shows, -100 to 100
};

class live_peer {
 public:
  // A server that the kit at `kit` runs in `dir`.
  live_peer(std::string kit, std::string dir, std::uint16_t big5_port, std::uint16_t utf8_port)
      : big5_port(big5_port), utf8_port(utf8_port), dir(std::move(dir)), kit_(std::move(kit)) {}
  // The server of this test run; none, with the reason in `why_not`, when the
  // run has none.
  static const live_peer* of_this_run(std::string& why_not);

  std::uint16_t big5_port = 0;
  std::uint16_t utf8_port = 0;
  std::string dir;
  // What takes the connections on big5_port: "logind", as on the public
  // service, or "mbbsd" alone. The UTF-8 port is always mbbsd's own.
  std::string front = "mbbsd";
  // The kit's options of the public service the server was built with.
  bool allpost_live = false;  // ALLPOST opens the board's own file
  bool fromd = false;         // origins named by fromd: "來自: IP (不明)"
  bool cooldown = false;      // boards can be put in 冷靜 mode

  void add_user(std::string_view id, std::string_view password, std::string_view nick, bool sysop = false) const;
  // `moderator` may be a list ("a/b/c"); `title` is the board's own ("美食板").
  void add_board(std::string_view name, std::string_view moderator = "", std::string_view title = "") const;
  // Whether the board exists: a test process loads data once for the run,
  // and every test of a file runs in a process of its own.
  bool has_board(std::string_view name) const { return exists(board_path(name)); }
  // In the order given; each board's list stays ordered by time.
  std::vector<stored_article> load(const std::vector<article>& articles) const;
  void delete_post(std::string_view board, std::string_view file, std::string_view by, bool alone = false) const;
  // Pushes on the article `file` of `board`, written as the server writes
  // them (mbbsd/bbs.c recommend, do_add_recommend; comments.c
  // FormatCommentString): each line appended to the article's file, and its
  // index entry's push count and modification time updated. The kit has no
  // command for it, and PTT takes at most 60 pushes a minute from a
  // connection through its screens (server_ui::push).
  void add_pushes(std::string_view board, std::string_view file, const std::vector<push>& pushes) const;

  // A file of the server's home (Big5), in UTF-8; none when it is not there.
  std::optional<std::string> read_text(const std::string& path_in_home) const;
  std::string board_path(std::string_view board) const;  // "boards/T/Test"
  std::string user_path(std::string_view id) const;      // "home/t/tester"
  bool exists(const std::string& path_in_home) const;
  // The texts of the articles on `board` whose header names this author ID and
  // title, oldest file first.
  std::vector<std::string> articles_on(std::string_view board, std::string_view author, std::string_view title) const;
  // The board's index, oldest entry first.
  std::vector<listed_article> index_of(std::string_view board) const;

 private:
  std::string run_kit(std::vector<std::string> arguments, std::string_view input = {}) const;

  std::string kit_;
};

// The text lines of an article file, between its header and the server's
// closing "--" (the empty line the server writes before it left out).
std::vector<std::string> body_lines(std::string_view article_text);
// `text` split at its line ends (CR LF or LF), with the trailing spaces that
// the server cuts on saving cut here too.
std::vector<std::string> saved_lines(std::string_view text);

// A port of 127.0.0.1 that was free a moment ago.
std::uint16_t free_loopback_port();
// Whether something answers on the port of 127.0.0.1; false once `starting`
// says that what should answer there has given up, or after a minute.
bool wait_for_port(std::uint16_t port, const std::function<bool()>& starting = [] { return true; });

std::chrono::year_month_day taipei_today();
// A board name of `prefix` and today's month and day ("Rt1215"): a benchmark
// loads a board of its own each day it runs, since its days count from today.
std::string board_of_today(std::string_view prefix);
// The server a benchmark is given on its command line (KIT DIR BIG5_PORT), or
// none after saying how to call `program`.
std::optional<live_peer> peer_from_arguments(int argc, char** argv, const char* program);
// "YYYY-MM-DD" of the Taipei day `days_ago` days before today.
std::string peer_date(int days_ago);
// The date the board list shows for `a` (" 1/05", "12/14"): the server names
// the file two seconds after the article's time, and lists that day.
std::string list_date_of(const article& a);
