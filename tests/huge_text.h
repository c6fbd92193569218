// A text of more than 4 GiB that costs almost nothing: untouched pages of an
// anonymous mapping read as zero bytes and take no memory.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstring>
#include <string_view>

class huge_text {
 public:
  static constexpr std::size_t over_4_gib = (std::size_t{1} << 32) + 4;

  explicit huge_text(std::size_t size = over_4_gib) : size_(size) {
    void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    data_ = block == MAP_FAILED ? nullptr : static_cast<char*>(block);
  }
  ~huge_text() {
    if (data_) ::munmap(data_, size_);
  }
  huge_text(const huge_text&) = delete;
  huge_text& operator=(const huge_text&) = delete;

  bool mapped() const { return data_ != nullptr; }
  void put(std::size_t at, std::string_view bytes) { std::memcpy(data_ + at, bytes.data(), bytes.size()); }
  std::string_view view() const { return {data_, size_}; }

 private:
  char* data_ = nullptr;
  std::size_t size_;
};
