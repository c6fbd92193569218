#include "app/ordered_map.h"

#include <cstring>

std::string_view text_arena::store(std::string_view text) {
  if (text.empty()) return {};
  if (text.size() > chunk_size / 4) {
    // A long text gets a chunk of its own rather than waste the current one.
    auto& block = large_.emplace_back(new char[text.size()]);
    std::memcpy(block.get(), text.data(), text.size());
    return {block.get(), text.size()};
  }
  if (used_ + text.size() > chunk_size) {
    chunks_.emplace_back(new char[chunk_size]);
    used_ = 0;
  }
  char* destination = chunks_.back().get() + used_;
  std::memcpy(destination, text.data(), text.size());
  used_ += text.size();
  return {destination, text.size()};
}

void text_arena::clear() {
  chunks_.clear();
  large_.clear();
  used_ = chunk_size;
}
