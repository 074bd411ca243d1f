#pragma once
// Fixed limits of the TAXII server: page sizes, the bytes its caches may
// keep, and when it hands freed memory back to the system.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace zelvo::publish {

// Objects per page when a request names no limit, and the most a request
// may ask for.
inline constexpr std::uint32_t kDefaultObjectsLimit = 1000;
inline constexpr std::uint32_t kMaxObjectsLimit = 5000;

// The kept answers and the database page caches of the whole server
// together. Kept small: walks of 100,000 values cost no more CPU per page
// with it than with four times as much, which only held memory.
inline constexpr std::size_t kServerCacheBytes = std::size_t{32} << 20;

// The buffers that pages are written into wait between answers, one per
// worker, each up to this size (a larger one is freed).
inline constexpr std::size_t kKeptAnswerBufferBytes = std::size_t{8} << 20;

// After an answer of at least this size, the memory the allocator kept is
// handed back to the system, at most once per pause.
inline constexpr std::size_t kLargeAnswerBytes = std::size_t{1} << 20;
inline constexpr auto kTrimPause = std::chrono::seconds(1);

}  // namespace zelvo::publish
