// Screens made from text, for cases the recordings do not show.
#pragma once

#include <string>
#include <vector>

#include "client/link/terminal.h"

// `rows` drawn from the top, one per row, UTF-8, as the service would draw them.
inline screen screen_of(const std::vector<std::string>& rows) {
  terminal term(text_encoding::utf8);
  std::string bytes = "\x1b[H\x1b[2J";
  for (std::size_t row = 0; row < rows.size(); ++row)
    bytes.append("\x1b[").append(std::to_string(row + 1)).append(";1H").append(rows[row]);
  std::string reply;
  term.receive(bytes, reply);
  return term.view();
}
