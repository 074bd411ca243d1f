// The opening side of the data-protection layer, in a file of its own so that
// a program that only protects never links it.

#include <exception>
#include <stdexcept>

#include "common/platform/data_protection.hpp"
#include "common/platform/detail/master_key.hpp"

namespace zelvo::platform {

using detail::kBlobMagic;
using detail::kNonceSize;
using detail::kTagSize;

namespace {

Bytes open_blob(std::span<const std::uint8_t> blob) {
  // With the prefix present, the length check guarantees a nonce and a tag, so sealed_size -
  // kTagSize below cannot wrap around.
  if (!is_protected_blob(blob) || blob.size() < kBlobMagic.size() + kNonceSize + kTagSize) {
    throw std::runtime_error("the data is not a protected blob");
  }
  detail::MasterKey key;
  // Opening never creates a key, so a missing master key fails here.
  detail::read_master_key(key, /*create=*/false);
  const unsigned char* nonce = blob.data() + kBlobMagic.size();
  const unsigned char* sealed = nonce + kNonceSize;
  const std::size_t sealed_size = blob.size() - kBlobMagic.size() - kNonceSize;
  // The plaintext is the sealed part less the 16-byte tag: a blob of the prefix plus 24 + 16 bytes
  // opens to an empty result.
  Bytes plain(sealed_size - kTagSize);
  unsigned long long plain_size = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &plain_size, nullptr, sealed,
                                                 sealed_size, kBlobMagic.data(), kBlobMagic.size(),
                                                 nonce, key.data()) != 0) {
    throw std::runtime_error("the blob does not open with this user's master key");
  }
  return plain;
}

}  // namespace

Bytes unprotect(std::span<const std::uint8_t> blob) {
  try {
    return open_blob(blob);
  } catch (...) {
    // Each failure, from the prefix check to the tag check, is nested under one runtime_error.
    std::throw_with_nested(std::runtime_error("CryptUnprotectData failed"));
  }
}

}  // namespace zelvo::platform
