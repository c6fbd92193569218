#include "client/ptt/session_events.h"

#include <string>

bool shows_message(const screen& s) { return s.at(screen_rows - 1, 0).ch == U'★'; }

bool shows_call(const screen& s) {
  const std::string top = s.line(0);
  return top.rfind("★", 0) == 0 && top.find("呼叫") != std::string::npos;
}

bool asks_to_chat(const screen& s) {
  const std::string top = s.line(0);
  return top.rfind("你想跟 ", 0) == 0 && top.find("嗎？請選擇[N]:") != std::string::npos;
}

void request_screen(bbs_link& link, std::string_view keys, const screen_ready_fn& ready,
                    std::chrono::milliseconds wait, std::string_view what) {
  // A message new since the keys went out, or a chat request: the keys may
  // have reached the server before the message did, which then took one of
  // them, or the question took them. The screen reached cannot be trusted.
  const std::string bottom_before = link.view().line(screen_rows - 1);
  const std::string top_before = link.view().line(0);
  bool other_user = false;
  auto came = [&](const screen& s) {
    other_user = other_user || asks_to_chat(s) ||
                 (shows_message(s) && s.line(screen_rows - 1) != bottom_before) ||
                 (shows_call(s) && s.line(0) != top_before);
    return other_user;
  };
  // Looked at on every screen, ready or not.
  link.request(keys, [&](const screen& s) { return came(s) | ready(s); }, wait, what, came);
  if (!other_user) return;
  // Let the server finish what it was doing, then start the step again from a
  // screen the session knows (the way back declines a chat request still
  // asking, and its first key goes to a message still waiting for one).
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < deadline && link.pump(std::chrono::milliseconds(300))) {
  }
  throw interrupted_by_user(std::string("另一位使用者的訊息或聊天邀請打斷了") + std::string(what));
}

bool shows_other_user(const screen& s) { return shows_message(s) || shows_call(s) || asks_to_chat(s); }

std::size_t request_row(bbs_link& link, const std::vector<row_request>& row,
                        const std::function<bool(std::size_t)>& in_step, int window,
                        std::chrono::milliseconds wait) {
  if (window <= 1) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      request_screen(link, row[i].keys, row[i].ready, wait, row[i].what);
      if (!in_step(i)) return i;
    }
    return row.size();
  }
  std::size_t sent = 0;
  for (std::size_t taken = 0; taken < row.size(); ++taken) {
    for (; sent < row.size() && static_cast<int>(sent - taken) < window; ++sent) link.send_ahead(row[sent].keys);
    const bool came = link.next_frame(row[taken].ready, wait, row[taken].what);
    const bool other_user = came && shows_other_user(link.view());
    if (came && !other_user && in_step(taken)) continue;
    if (link.in_flight() > 0 || !came) link.drain(wait);
    if (other_user)
      throw interrupted_by_user(std::string("另一位使用者的訊息或聊天邀請打斷了") + row[taken].what);
    return taken;
  }
  return row.size();
}
