#include <windows.h>

#include "tests/huge_text.h"

// Committed pages are zero, and take memory only once touched.
char* huge_text::map_zeros(std::size_t size) {
  return static_cast<char*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

void huge_text::unmap(char* data, std::size_t) { VirtualFree(data, 0, MEM_RELEASE); }
