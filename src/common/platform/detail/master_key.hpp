#pragma once
// Internal to the data-protection layer: the blob format, libsodium start-up
// and the per-user master key.

#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/core/environment.hpp"

namespace zelvo::platform::detail {

// "ZTIDP" and a format version; its Base64 text starts with "WlRJRFAB", which
// no hexadecimal text can.
inline constexpr std::array<std::uint8_t, 6> kBlobMagic = {'Z', 'T', 'I', 'D', 'P', 0x01};
inline constexpr std::size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
inline constexpr std::size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
inline constexpr std::size_t kKeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;

// Initialises libsodium once per process (thread-safe); throws when it cannot.
void ensure_sodium();

// The master key bytes, wiped from memory when the object goes.
class MasterKey {
 public:
  MasterKey() = default;
  MasterKey(const MasterKey&) = delete;
  MasterKey& operator=(const MasterKey&) = delete;
  ~MasterKey() { sodium_memzero(bytes_.data(), bytes_.size()); }

  unsigned char* data() noexcept { return bytes_.data(); }
  const unsigned char* data() const noexcept { return bytes_.data(); }

 private:
  std::array<unsigned char, kKeySize> bytes_{};
};

// Reads the current user's master key into `key`. When the file does not
// exist and `create` is set, it is made first: the folders with mode 0700,
// the key from libsodium's random source in a file of mode 0600, published
// with an exclusive link so that concurrent first uses agree on one key.
// A key file that is not a regular file of the right size, belongs to another
// user or is open to group or others is refused with an error saying why.
// The key's place is master_key_path(env).
void read_master_key(MasterKey& key, bool create, const EnvLookup& env = process_env);

}  // namespace zelvo::platform::detail
