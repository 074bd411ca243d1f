#include "common/platform/allocator_settings.hpp"

#include <cstdlib>  // names the C library
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zelvo::platform {
namespace {

// The largest mapping threshold glibc accepts on 64-bit systems (half its
// largest heap); a larger value is refused without a word.
constexpr int kHeapBlockLimitBytes = 32 << 20;
constexpr int kKeptFreeTopBytes = 256 << 20;

}  // namespace

bool apply_run_allocator_settings() {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
  const bool mapped = mallopt(M_MMAP_THRESHOLD, kHeapBlockLimitBytes) == 1;
  const bool trimmed = mallopt(M_TRIM_THRESHOLD, kKeptFreeTopBytes) == 1;
  return mapped && trimmed;
#else
  return false;
#endif
}

void return_free_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace zelvo::platform
