// The rules of a console's line input, once for every system: what was read
// is held until a line end, a line ends at "\n" (a "\r" before it dropped),
// the end of input ends the last line, and no reply runs past the longest one.
// The system's side (line_input) reads and converts; the terminal itself
// echoes, or not for a password, and edits the line.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>

#include "app/console.h"
#include "util/secret.h"

// What one system's input gives, in units of `unit` (bytes, or UTF-16 on a
// Windows console).
template <class unit>
class line_input {
 public:
  virtual ~line_input() = default;
  // Reads at most `room` units into `into`: how many, 0 when nothing came
  // (a wait cut short; ask again), none at the end of input. Throws
  // `interrupted` on Ctrl-C.
  virtual std::optional<std::size_t> read(unit* into, std::size_t room) = 0;
  // The line in UTF-8; throws reply_too_long where the units are not bytes
  // and it comes out longer than the longest reply.
  virtual secret_text to_utf8(std::basic_string_view<unit> line) = 0;
};

// Lines taken one by one out of input read ahead into `buffer` (a wiped text
// of `unit`s: a password passes through it).
template <class unit, class buffer>
class line_reader {
 public:
  // `end_mark`, where given, ends the input where it stands on a line (Ctrl-Z
  // on a Windows console): what came before it on the line is the last reply.
  explicit line_reader(std::optional<unit> end_mark = std::nullopt) : end_mark_(end_mark) {}

  // The next line in UTF-8; none at the end of input. Throws reply_too_long
  // with nothing read past the longest reply.
  std::optional<secret_text> next(line_input<unit>& input) {
    using view = std::basic_string_view<unit>;
    for (;;) {
      const view held = pending_.view();
      const std::size_t end = held.find(unit('\n'));
      if (end != view::npos || at_end_) {
        if (held.empty()) return std::nullopt;
        view line = held.substr(0, end);
        if (!line.empty() && line.back() == unit('\r')) line.remove_suffix(1);
        if (const std::size_t stop = end_mark_ ? line.find(*end_mark_) : view::npos; stop != view::npos) {
          at_end_ = true;
          line = line.substr(0, stop);
          if (line.empty()) {
            pending_.clear();
            return std::nullopt;
          }
        }
        if (line.size() > max_reply_bytes) throw reply_too_long();
        secret_text converted = input.to_utf8(line);
        pending_.erase_front(end == view::npos ? held.size() : end + 1);
        return converted;
      }
      // No line end yet, and room for a '\r' after the longest reply.
      if (held.size() > max_reply_bytes + 1) throw reply_too_long();
      // Straight into the held units, so no other buffer ever sees a password,
      // and never past the longest reply: a longer one is refused with nothing
      // else read.
      const std::size_t room = std::min<std::size_t>(4096, max_reply_bytes + 2 - held.size());
      const std::size_t used = pending_.size();
      pending_.resize(used + room);
      const std::optional<std::size_t> got = input.read(pending_.data() + used, room);
      pending_.resize(used + got.value_or(0));
      if (!got) at_end_ = true;
    }
  }

  // Forgets the end of input and what was held, to ask the input anew.
  void restart() {
    at_end_ = false;
    pending_.clear();
  }

  // Every unit of the held input's storage, in use or not, for tests.
  std::string_view storage() const { return pending_.storage(); }

 private:
  buffer pending_;
  bool at_end_ = false;
  std::optional<unit> end_mark_;
};
