#include "common/html/detail/gumbo_arena.hpp"

#include <gumbo.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <mutex>

namespace zelvo::html {
namespace {

constexpr std::size_t kChunkBytes = 256 * 1024;
constexpr std::size_t kAlignment = alignof(std::max_align_t);
constexpr int kOverBudget = 1;
constexpr int kAborted = 2;

// Where this thread's parse resumes after an assertion failure inside gumbo;
// null while the thread is not parsing.
thread_local sigjmp_buf* abort_escape = nullptr;
struct sigaction previous_abort_action;

extern "C" void on_abort(int signal) {
  if (abort_escape != nullptr) siglongjmp(*abort_escape, kAborted);
  sigaction(SIGABRT, &previous_abort_action, nullptr);
  std::raise(signal);
}

void install_abort_trap() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = on_abort;
    sigemptyset(&action.sa_mask);
    sigaction(SIGABRT, &action, &previous_abort_action);
  });
}

}  // namespace

// gumbo reports no allocation failure, so leaving the parse is the only way
// out: the allocator jumps back to parse(). Nothing between the two has a
// destructor (gumbo is C), and the parser keeps no state outside its output.
void* GumboArena::allocate(void* arena, std::size_t size) {
  auto& self = *static_cast<GumboArena*>(arena);
  const std::size_t rounded = (std::max<std::size_t>(size, 1) + kAlignment - 1) & ~(kAlignment - 1);
  if (rounded < size || rounded > self.budget_ - self.allocated_) {
    siglongjmp(self.escape_, kOverBudget);
  }
  void* block = self.take(rounded);
  if (block == nullptr) siglongjmp(self.escape_, kOverBudget);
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

ArenaParse GumboArena::parse(std::string_view html) {
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &GumboArena::allocate;
  options.deallocator = &GumboArena::deallocate;
  options.userdata = this;
  options.max_errors = 0;  // recording an error copies the whole stack of open elements
  install_abort_trap();
  if (const int jumped = sigsetjmp(escape_, 1); jumped != 0) {
    abort_escape = nullptr;
    release_all();
    return {nullptr, jumped == kAborted ? ParseFailure::parser_aborted : ParseFailure::over_budget};
  }
  abort_escape = &escape_;
  GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
  abort_escape = nullptr;
  return {output, ParseFailure::none};
}

}  // namespace zelvo::html
