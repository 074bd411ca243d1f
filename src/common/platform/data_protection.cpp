/*
 * Seals small secrets for the current user. protect reads the master key, creating it when
 * missing, and fills one buffer with the magic prefix, a fresh random nonce, then the ciphertext
 * and its tag, authenticating the prefix as associated data. is_protected_blob compares only the
 * prefix; open_blob calls it before checking the length.
 */
#include "common/platform/data_protection.hpp"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "common/platform/detail/master_key.hpp"

namespace zelvo::platform {

using detail::kBlobMagic;
using detail::kNonceSize;
using detail::kTagSize;

bool is_protected_blob(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kBlobMagic.size() &&
         std::equal(kBlobMagic.begin(), kBlobMagic.end(), bytes.begin());
}

Bytes protect(std::span<const std::uint8_t> plain) {
  try {
    detail::MasterKey key;
    detail::read_master_key(key, /*create=*/true);
    // Sized exactly: 10 plain bytes give the prefix plus 24 + 10 + 16 bytes.
    Bytes blob(kBlobMagic.size() + kNonceSize + plain.size() + kTagSize);
    std::copy(kBlobMagic.begin(), kBlobMagic.end(), blob.begin());
    unsigned char* nonce = blob.data() + kBlobMagic.size();
    randombytes_buf(nonce, kNonceSize);
    unsigned long long sealed_size = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + kNonceSize, &sealed_size, plain.data(),
                                               plain.size(), kBlobMagic.data(), kBlobMagic.size(),
                                               nullptr, nonce, key.data());
    return blob;
  } catch (...) {
    std::throw_with_nested(std::runtime_error("CryptProtectData failed"));
  }
}

}  // namespace zelvo::platform
