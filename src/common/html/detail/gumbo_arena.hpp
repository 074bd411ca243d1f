#pragma once
// Runs the gumbo parser on a bump allocator. The whole tree is freed in one
// sweep over a few large chunks (gumbo's own destroy recurses once per level
// of nesting, which a deep tree turns into a stack overflow), small blocks
// cost no per-block bookkeeping, and a parse that needs more memory than its
// budget is abandoned instead of exhausting the machine. Blocks gumbo frees
// during the parse are not reused; that costs about a sixth more memory.
//
// Debian builds gumbo with its assertions, and some malformed pages trip them.
// While a thread parses, an assertion failure (SIGABRT) in that thread is
// caught and the parse abandoned; gumbo has printed its message to standard
// error by then. SIGABRT raised anywhere else goes to the previous handler.

#include <csetjmp>
#include <cstddef>
#include <string_view>

struct GumboInternalOutput;

namespace zelvo::html {

enum class ParseFailure { none, over_budget, parser_aborted };

struct ArenaParse {
  GumboInternalOutput* output = nullptr;  // null on failure
  ParseFailure failure = ParseFailure::none;
};

class GumboArena {
 public:
  explicit GumboArena(std::size_t budget_bytes) : budget_(budget_bytes) {}
  ~GumboArena() { release_all(); }
  GumboArena(const GumboArena&) = delete;
  GumboArena& operator=(const GumboArena&) = delete;

  // Parses `html` (which must outlive the result). On failure everything the
  // parser allocated is freed.
  ArenaParse parse(std::string_view html);

  // Frees every block handed out so far.
  void release_all();

  // Bytes handed out since the last release.
  std::size_t allocated_bytes() const { return allocated_; }

 private:
  struct alignas(alignof(std::max_align_t)) Chunk {
    Chunk* previous;
    std::size_t capacity;
  };

  static void* allocate(void* arena, std::size_t size);
  static void deallocate(void* arena, void* pointer);
  void* take(std::size_t size);

  std::size_t budget_;
  std::size_t allocated_ = 0;
  Chunk* chunks_ = nullptr;  // the newest first
  std::size_t used_ = 0;     // bytes used in the newest chunk
  sigjmp_buf escape_;
};

}  // namespace zelvo::html
