#include "client/ptt/session_events.h"

bool shows_message(const screen& s) { return s.at(screen_rows - 1, 0).ch == U'★'; }

bool asks_to_chat(const screen& s) {
  const std::string top = s.line(0);
  return top.rfind("你想跟 ", 0) == 0 && top.find("嗎？請選擇[N]:") != std::string::npos;
}
