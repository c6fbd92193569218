// Where the scan stands, and its moves one request at a time: the results
// list it has read, the entry open in the reader or in a box over the list,
// and the reader itself. The scan's walk and its requests sent ahead
// (scan_window.h) both move the link through this one object.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "client/bbs_client.h"
#include "client/link/bbs_link.h"
#include "client/ptt/article_reader.h"
#include "client/ptt/list_screen.h"

// Where the link stands: on the results list, in the reader, or on a box over
// the list that waits for a key (the code of a copy without content).
struct scan_position {
  enum class place { list, article, info_box };
  place at = place::list;
  board_list list;        // the results page read last
  std::int64_t open = 0;  // the entry open in the reader or its box
  std::string header;     // the open article's header rows, to know it again
};

// The keys that leave the reader or the box for the list.
std::string keys_to_list(const scan_position& position);

// The keys that open entry `index` from `position`; `at_end`: the reader is
// on the open article's last page.
std::string keys_to_open(const scan_position& position, bool at_end, std::int64_t index);

// "文章代碼(AID): #1h7sd2eL (ALLPOST) [ptt.cc] …" in the box of 'Q'; empty
// when the screen shows none.
std::string aid_in_info_box(const screen& s);

// The box of 'Q' over the list, whole, with its article's code.
bool shows_info_box(const screen& s);

class scan_place {
 public:
  scan_place(bbs_link& link, std::chrono::milliseconds wait) : link_(link), wait_(wait), reader_(link, wait) {}

  const scan_position& at() const { return position_; }
  const article_reader& reader() const { return reader_; }

  // Entry `index` as a list page showed it: one read ahead, or the page
  // read last.
  const list_entry* listed(std::int64_t index) const;
  // The entries of a results page, up to `last`, pinned ones aside.
  void keep(const board_list& page, std::int64_t last);

  // On the results list: the cursor to entry `index`.
  void jump(std::int64_t index);
  // From wherever the link stands to the results list, its cursor on `index`.
  void to_list_at(std::int64_t index);
  // Opens entry `index`: its first page (an animation is not played), or the
  // notice of a copy without content.
  void open(std::int64_t index);
  // The article open on its first page: its record, checked against its list
  // entry, with the IP of its origin line.
  post_record read_open(const list_entry& shown);
  // The code of the copy without content whose notice is on screen.
  std::string code_of_open(std::int64_t index);
  // The code of entry `index`, a copy without content, from the list.
  std::string code_of(std::int64_t index);
  // The origin of an article already read in a row, whose first page
  // showed `header`: from its last page if the reader is on it, else opened
  // again.
  std::optional<std::string> origin_of(const list_entry& shown, const std::string& header);
  // Back to the results list, its cursor on the entry open.
  void leave();

  // Where requests sent ahead left the link: the list on screen, an
  // article's page (its first page showed `header`), or the box of `open`.
  void stands_on_list(const board_list& list);
  void stands_in_article(std::int64_t open, const std::string& header, const article_page& page);
  void stands_on_box(std::int64_t open);

 private:
  board_list back_to_list(const std::string& keys, std::int64_t cursor);
  void next_article(std::int64_t index);

  bbs_link& link_;
  std::chrono::milliseconds wait_;
  scan_position position_;
  article_reader reader_;
  std::map<std::int64_t, list_entry> listed_;  // from the pages read ahead
};
