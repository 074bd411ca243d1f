// The run settings of the allocator take effect: a block of a few MiB comes
// from the heap, not from a mapping of its own made and unmade for each use.

#include "common/platform/allocator_settings.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zelvo::platform {
namespace {

TEST(AllocatorSettings, LargeBlocksStayInTheHeap) {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
  ASSERT_TRUE(apply_run_allocator_settings());
  const auto mapped_before = mallinfo2().hblks;
  void* block = std::malloc(8 << 20);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(mallinfo2().hblks, mapped_before);
  std::free(block);
#else
  EXPECT_FALSE(apply_run_allocator_settings());
  GTEST_SKIP() << "the allocator here is not glibc's own";
#endif
}

}  // namespace
}  // namespace zelvo::platform
