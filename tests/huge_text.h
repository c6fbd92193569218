// A text of more than 4 GiB that costs almost nothing: untouched pages of an
// anonymous mapping read as zero bytes and take no memory
// (tests/huge_text_posix.cc, _win.cc).
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

class huge_text {
 public:
  static constexpr std::size_t over_4_gib = (std::size_t{1} << 32) + 4;

  explicit huge_text(std::size_t size = over_4_gib) : data_(map_zeros(size)), size_(size) {}
  ~huge_text() {
    if (data_) unmap(data_, size_);
  }
  huge_text(const huge_text&) = delete;
  huge_text& operator=(const huge_text&) = delete;

  bool mapped() const { return data_ != nullptr; }
  void put(std::size_t at, std::string_view bytes) { std::memcpy(data_ + at, bytes.data(), bytes.size()); }
  std::string_view view() const { return {data_, size_}; }

 private:
  // `size` zero bytes, or none when the system will not map them.
  static char* map_zeros(std::size_t size);
  static void unmap(char* data, std::size_t size);

  char* data_ = nullptr;
  std::size_t size_;
};
