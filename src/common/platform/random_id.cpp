#include "common/platform/random_id.hpp"

#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "common/platform/detail/master_key.hpp"

namespace zelvo::platform {
namespace {

constexpr std::size_t kIdBytes = 16;

// Random bytes drawn from the system a block at a time, one system call per
// 64 identifiers of a thread instead of one per identifier. A forked child
// draws its own block, never its parent's.
class RandomBlock {
 public:
  const std::uint8_t* take_id_bytes() {
    if (used_ == block_.size() || owner_ != ::getpid()) refill();
    const std::uint8_t* bytes = block_.data() + used_;
    used_ += kIdBytes;
    return bytes;
  }

 private:
  void refill() {
    detail::ensure_sodium();
    randombytes_buf(block_.data(), block_.size());
    used_ = 0;
    owner_ = ::getpid();
  }

  std::array<std::uint8_t, 64 * kIdBytes> block_{};
  std::size_t used_ = 64 * kIdBytes;
  pid_t owner_ = 0;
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
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace zelvo::platform
