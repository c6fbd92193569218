/*
 * Backs the huge text with a private anonymous mapping, turning mmap's MAP_FAILED into the null
 * that mapped() tests for.
 */
#include <sys/mman.h>

#include "tests/huge_text.h"

char* huge_text::map_zeros(std::size_t size) {
  void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return block == MAP_FAILED ? nullptr : static_cast<char*>(block);
}

void huge_text::unmap(char* data, std::size_t size) { ::munmap(data, size); }
