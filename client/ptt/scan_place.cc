/*
 * Turns a remembered position into the keystrokes that reach the next list entry, article or code
 * box, sends them, and waits for a screen that proves the move worked. `position_` is the shared
 * state: each move picks its keys from it and updates it after the expected screen came, so the
 * next move's keys depend on it being true. The `stands_` methods set it without sending anything,
 * for when the link was moved by other code.
 */
#include "client/ptt/scan_place.h"

#include "client/ptt/article_screen.h"
#include "client/ptt/navigation.h"
#include "client/ptt/session_events.h"

using place = scan_position::place;

// Not for a position already on the list, which would get the reader's "q"; callers test for
// `place::list` first.
std::string keys_to_list(const scan_position& position) {
  return position.at == place::info_box ? std::string(" ") : from_list("q");
}

std::string keys_to_open(const scan_position& position, bool at_end, std::int64_t index) {
  // With 6 open and 7 wanted, a space at the end moves on, and "$" goes to the end first when the
  // reader is not there yet. For 9 the keys go back through the list and jump.
  if (position.at == place::article && position.open == index - 1) return from_list(at_end ? " " : "$ ");
  if (position.at == place::list) {
    const list_entry* cursor = position.list.at_cursor();
    std::string keys = cursor && cursor->number == index ? std::string() : jump_keys(index);
    return from_list(keys.append(keys::enter));
  }
  std::string keys = keys_to_list(position);
  return keys.append(jump_keys(index)).append(keys::enter);
}

std::string aid_in_info_box(const screen& s) {
  constexpr std::string_view label = "文章代碼(AID): ";
  for (int row = 0; row < screen_rows; ++row) {
    const std::string line = s.line(row);
    auto at = line.find(label);
    if (at == std::string::npos) continue;
    std::string_view aid = std::string_view(line).substr(at + label.size());
    // Cut at the first space, so "#1h7sd2eL (ALLPOST)" gives "#1h7sd2eL"; with no space the rest
    // of the row is taken.
    return std::string(aid.substr(0, aid.find(' ')));
  }
  return {};
}

bool shows_info_box(const screen& s) { return asks_for_any_key(s) && !aid_in_info_box(s).empty(); }

const list_entry* scan_place::listed(std::int64_t index) const {
  if (auto found = listed_.find(index); found != listed_.end()) return &found->second;
  return position_.list.find(index);
}

void scan_place::keep(const board_list& page, std::int64_t last) {
  for (const list_entry& e : page.entries)
    if (!e.pinned && e.number <= last) listed_[e.number] = e;
}

void scan_place::jump(std::int64_t index) {
  position_.list = jump_to(link_, index, wait_);
  position_.at = place::list;
}

void scan_place::to_list_at(std::int64_t index) {
  if (position_.at == place::list) {
    jump(index);
    return;
  }
  // Leaving and jumping go out as one request, which costs one wait instead of two.
  std::string keys = keys_to_list(position_);
  position_.list = back_to_list(keys.append(jump_keys(index)), index);
  position_.at = place::list;
}

void scan_place::open(std::int64_t index) {
  if (position_.at == place::article && position_.open == index - 1) {
    next_article(index);
  } else {
    request_screen(link_, keys_to_open(position_, reader_.at_end(), index), shows_opened_entry, wait_,
                   "第 " + std::to_string(index) + " 篇文章");
  }
  // A text animation asks first whether to play it: no.
  if (asks_to_play_movie(link_.view()))
    request_screen(link_, "n", shows_first_page, wait_, "第 " + std::to_string(index) + " 篇文章");
  position_.at = place::article;
  position_.open = index;
  position_.header = header_rows(link_.view());
}

void scan_place::next_article(std::int64_t index) {
  std::string previous = position_.header;
  // The old article's first page may still be on screen, so a first page counts only once its
  // header rows differ.
  auto next = [&previous](const screen& s) {
    if (shows_article_without_content(s) || asks_to_play_movie(s)) return true;
    return shows_first_page(s) && header_rows(s) != previous;
  };
  // At the article's end the reader's "next" key opens the next result.
  try {
    request_screen(link_, from_list(reader_.at_end() ? " " : "$ "), next, wait_, "下一篇文章");
  } catch (const wait_timeout&) {
    // The next result may look exactly like this one (same author, title and
    // second). The list tells: if its cursor moved on, open that entry.
    if (!shows_first_page(link_.view()) || header_rows(link_.view()) != previous) throw;
    // Waits for the cursor on `index`, so if the reader never moved on this fails instead of
    // opening the old entry again.
    position_.list = back_to_list(from_list("q"), index);
    request_screen(link_, from_list(keys::enter), shows_opened_entry, wait_, "第 " + std::to_string(index) + " 篇文章");
  }
}

post_record scan_place::read_open(const list_entry& shown) { return reader_.read(shown); }

std::string scan_place::code_of_open(std::int64_t index) {
  // The notice takes the space; 'Q' on the list shows the box.
  request_screen(link_, " Q", shows_info_box, wait_, "第 " + std::to_string(index) + " 篇的文章代碼");
  position_.at = place::info_box;
  return aid_in_info_box(link_.view());
}

std::string scan_place::code_of(std::int64_t index) {
  to_list_at(index);
  request_screen(link_, from_list("Q"), shows_info_box, wait_, "第 " + std::to_string(index) + " 篇的文章代碼");
  position_.at = place::info_box;
  // `leave` later waits for the list's cursor on this entry.
  position_.open = index;
  return aid_in_info_box(link_.view());
}

std::optional<std::string> scan_place::origin_of(const list_entry& shown, const std::string& header) {
  // The reader may still show the article: its last page, or its first; else
  // it is opened again.
  const bool open_here = position_.at == place::article && position_.open == shown.number;
  auto page = read_article_page(link_.view());
  std::optional<std::string> ip;
  // A one-page article is at its end and on its first page at once; it takes the other branch,
  // which reads it from the first page.
  if (open_here && page && page->at_end && page->page != 1) {
    ip = reader_.origin_from_last_page();
  } else {
    if (!open_here || !shows_first_page(link_.view()) || header_rows(link_.view()) != header) open(shown.number);
    ip = reader_.read(shown).ip;
  }
  position_.at = place::article;
  position_.open = shown.number;
  // The reader may now be on a later page, so the header kept is the first page's, which
  // `next_article` compares against.
  position_.header = header;
  return ip;
}

board_list scan_place::back_to_list(const std::string& keys, std::int64_t cursor) {
  request_screen(link_, keys, [cursor](const screen& s) { return list_cursor_on(s, cursor); }, wait_, "文章列表");
  // The request returns only with a list on screen, hence no check before the dereference.
  return *read_board_list(link_.view());
}

void scan_place::leave() {
  if (position_.at != place::list) position_.list = back_to_list(keys_to_list(position_), position_.open);
  position_.at = place::list;
}

void scan_place::stands_on_list(const board_list& list) {
  position_.list = list;
  position_.at = place::list;
}

void scan_place::stands_in_article(std::int64_t open, const std::string& header, const article_page& page) {
  position_.at = place::article;
  position_.open = open;
  position_.header = header;
  // The reader did not fetch this page itself, and `open` asks it whether the article is at its
  // end.
  reader_.opened(page);
}

void scan_place::stands_on_box(std::int64_t open) {
  position_.at = place::info_box;
  position_.open = open;
}
