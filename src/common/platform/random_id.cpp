#include "common/platform/random_id.hpp"

#include <pthread.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "common/platform/detail/master_key.hpp"

namespace zelvo::platform {
namespace {

constexpr std::size_t kIdBytes = 16;
constexpr std::size_t kIdsPerBlock = 64;

// Counts the forks this process came out of as a child. A block drawn before
// a fork belongs to the parent: the child's thread sees the count change and
// draws its own.
std::atomic<unsigned> forks_as_child{0};

void watch_forks() {
  static const bool watching = [] {
    return ::pthread_atfork(nullptr, nullptr,
                            [] { forks_as_child.fetch_add(1, std::memory_order_relaxed); }) == 0;
  }();
  if (!watching) throw std::runtime_error("cannot watch for forks of the process");
}

// Random bytes drawn from the system a block at a time, one system call per
// 64 identifiers of a thread instead of one per identifier.
class RandomBlock {
 public:
  const std::uint8_t* take_id_bytes() {
    if (used_ == block_.size() ||
        drawn_in_fork_ != forks_as_child.load(std::memory_order_relaxed)) {
      refill();
    }
    const std::uint8_t* bytes = block_.data() + used_;
    used_ += kIdBytes;
    return bytes;
  }

 private:
  void refill() {
    detail::ensure_sodium();
    watch_forks();
    drawn_in_fork_ = forks_as_child.load(std::memory_order_relaxed);
    randombytes_buf(block_.data(), block_.size());
    used_ = 0;
  }

  std::array<std::uint8_t, kIdsPerBlock * kIdBytes> block_{};
  std::size_t used_ = kIdsPerBlock * kIdBytes;
  unsigned drawn_in_fork_ = 0;
};

}  // namespace

std::string random_uuid_v4() {
  thread_local RandomBlock block;
  std::array<std::uint8_t, kIdBytes> bytes{};
  const std::uint8_t* drawn = block.take_id_bytes();
  std::copy(drawn, drawn + kIdBytes, bytes.begin());
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  constexpr char kHex[] = "0123456789abcdef";
  std::array<char, 36> text{};
  std::size_t at = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text[at++] = '-';
    text[at++] = kHex[bytes[i] >> 4];
    text[at++] = kHex[bytes[i] & 0x0F];
  }
  return std::string(text.data(), text.size());
}

}  // namespace zelvo::platform
