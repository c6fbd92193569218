#include "client/ptt/result_pages.h"

#include <algorithm>
#include <string>

#include "client/ptt/navigation.h"
#include "client/ptt/session_events.h"

namespace {

constexpr std::int64_t page_rows = list_last_row - list_first_row + 1;
// A jump off the page shows its entry this many rows below the top.
constexpr std::int64_t rows_above_jump = 10;

// The first entry a page shows; 0 when it shows none.
std::int64_t top_of(const board_list& list) {
  for (const list_entry& e : list.entries)
    if (!e.pinned) return e.number;
  return 0;
}

}  // namespace

void result_pages::forget() {
  read_.clear();
  flying_.clear();
  top_ = 0;
}

void result_pages::keep(const board_list& list) {
  for (const list_entry& e : list.entries)
    if (!e.pinned) read_[e.number] = e;
  if (flying_.empty()) top_ = top_of(list);
}

const list_entry* result_pages::find(std::int64_t index) const {
  auto at = read_.find(index);
  return at == read_.end() ? nullptr : &at->second;
}

bool result_pages::foreseen(std::int64_t index) const {
  if (find(index)) return true;
  return std::any_of(flying_.begin(), flying_.end(), [&](const page_asked& page) {
    return index >= page.top && index < page.top + page_rows && index <= newest_;
  });
}

void result_pages::ask_ahead(bbs_link& link, const std::vector<std::int64_t>& indexes, std::int64_t newest,
                             int window) {
  newest_ = newest;
  for (std::int64_t index : indexes) {
    if (static_cast<int>(flying_.size()) >= window) return;
    if (index < 1 || index > newest || foreseen(index)) continue;
    // Off the page the list will show: the jump puts it 10 rows down.
    const std::int64_t top = index >= top_ && index < top_ + page_rows && top_ > 0
                                 ? top_
                                 : std::max<std::int64_t>(1, index - rows_above_jump);
    link.send_ahead(from_list(jump_keys(index)));
    flying_.push_back({index, top});
    top_ = top;
  }
}

bool result_pages::take(bbs_link& link, std::chrono::milliseconds wait) {
  const page_asked page = flying_.front();
  flying_.pop_front();
  auto at_target = [target = page.target](const screen& s) {
    return list_cursor_on(s, target) && read_board_list(s)->searching;
  };
  const bool came = link.next_frame(at_target, wait, "第 " + std::to_string(page.target) + " 篇的列表");
  if (came && !shows_other_user(link.view())) {
    keep(*read_board_list(link.view()));
    return true;
  }
  // Out of step: what is still in flight can no longer be told apart.
  flying_.clear();
  top_ = 0;
  link.drain(wait);
  return false;
}

list_entry result_pages::entry(bbs_link& link, std::int64_t index, std::int64_t newest,
                               std::chrono::milliseconds wait) {
  newest_ = newest;
  if (const list_entry* e = find(index)) return *e;
  // Behind the pages in flight, its own goes out at once.
  if (!flying_.empty() && !foreseen(index)) ask_ahead(link, {index}, newest, static_cast<int>(flying_.size()) + 1);
  while (!flying_.empty()) {
    if (!take(link, wait)) {
      auto list = read_board_list(link.view());
      if (!list || !list->searching)
        throw interrupted_by_user("一次送出多個要求時，第 " + std::to_string(index) + " 篇附近的列表不如預期，畫面停在 " +
                                  quote_screen(link.view()));
      break;
    }
    if (const list_entry* e = find(index)) return *e;
  }
  // Not where foreseen: its own page, alone.
  board_list list = jump_to(link, index, wait);
  keep(list);
  return *list.find(index);
}

void result_pages::settle(bbs_link& link, std::chrono::milliseconds wait) {
  while (!flying_.empty())
    if (!take(link, wait)) return;
}
