#include "common/gumbo_arena.hpp"

#include <gumbo.h>

#include <algorithm>
#include <cstdlib>

namespace zelvo::html {
namespace {

constexpr std::size_t kChunkBytes = 256 * 1024;
constexpr std::size_t kAlignment = alignof(std::max_align_t);

}  // namespace

// gumbo reports no allocation failure, so leaving the parse is the only way
// out: the allocator jumps back to parse(). Nothing between the two has a
// destructor (gumbo is C), and the parser keeps no state outside its output.
void* GumboArena::allocate(void* arena, std::size_t size) {
  auto& self = *static_cast<GumboArena*>(arena);
  const std::size_t rounded = (std::max<std::size_t>(size, 1) + kAlignment - 1) & ~(kAlignment - 1);
  if (rounded < size || rounded > self.budget_ - self.allocated_) std::longjmp(self.escape_, 1);
  void* block = self.take(rounded);
  if (block == nullptr) std::longjmp(self.escape_, 1);
  self.allocated_ += rounded;
  return block;
}

// Blocks live until the whole arena is released.
void GumboArena::deallocate(void*, void*) {}

void* GumboArena::take(std::size_t size) {
  if (chunks_ == nullptr || chunks_->capacity - used_ < size) {
    const std::size_t capacity = std::max(kChunkBytes, size);
    auto* chunk = static_cast<Chunk*>(std::malloc(sizeof(Chunk) + capacity));
    if (chunk == nullptr) return nullptr;
    *chunk = Chunk{chunks_, capacity};
    chunks_ = chunk;
    used_ = 0;
  }
  void* block = reinterpret_cast<char*>(chunks_ + 1) + used_;
  used_ += size;
  return block;
}

void GumboArena::release_all() {
  while (chunks_ != nullptr) {
    Chunk* previous = chunks_->previous;
    std::free(chunks_);
    chunks_ = previous;
  }
  used_ = 0;
  allocated_ = 0;
}

GumboOutput* GumboArena::parse(std::string_view html) {
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &GumboArena::allocate;
  options.deallocator = &GumboArena::deallocate;
  options.userdata = this;
  options.max_errors = 0;  // recording an error copies the whole stack of open elements
  if (setjmp(escape_) != 0) {
    release_all();
    return nullptr;
  }
  return gumbo_parse_with_options(&options, html.data(), html.size());
}

}  // namespace zelvo::html
