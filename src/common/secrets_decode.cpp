/*
 * Turns a key held in the secrets record back into plain text. Canonical Base64 of a protected
 * blob is unprotected for the current user. Any other stored text counts as a plaintext key: it is
 * saved back protected and returned as it stands. The public functions differ only in the field
 * they name and in whether a store is passed.
 */
#include "common/secrets_decode.hpp"

#include <unicode/utf8.h>

#include <exception>
#include <iostream>
#include <stdexcept>

#include "common/base64.hpp"
#include "common/platform/data_protection.hpp"

namespace zelvo {
namespace {

using KeyField = std::optional<std::string> SecretCfg::*;

// Converts bytes to UTF-8 text, each ill-formed sequence becoming U+FFFD.
std::string utf8_lossy(const platform::Bytes& bytes) {
  const auto* data = bytes.data();
  const auto length = static_cast<int32_t>(bytes.size());
  std::string text;
  // Each replaced byte grows to the three bytes of U+FFFD, so a lone 0xFF becomes EF BF BD and the
  // text can outgrow this reservation.
  text.reserve(bytes.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT_OR_FFFD(data, i, length, c);
    char encoded[U8_MAX_LENGTH];
    int32_t size = 0;
    U8_APPEND_UNSAFE(encoded, size, c);
    text.append(encoded, static_cast<std::size_t>(size));
  }
  return text;
}

std::string decode_stored_key(std::string_view stored, SecretCfg& cfg, KeyField field,
                              const char* field_name, const SecretStore& store) {
  const auto bytes = base64_decode(stored);
  if (bytes && platform::is_protected_blob(*bytes)) {
    try {
      // A blob holding non-UTF-8 bytes still yields a key, with U+FFFD in place of those bytes.
      return utf8_lossy(platform::unprotect(*bytes));
    } catch (...) {
      std::cerr << "[secrets] WARNING: the stored " << field_name
                << " cannot be decrypted for this user; it is ignored and the key file is left "
                   "unchanged\n";
      // The nested exception keeps the platform error. Neither cfg nor the file is changed on this
      // path.
      std::throw_with_nested(
          std::runtime_error(std::string("the stored ") + field_name + " cannot be decrypted"));
    }
  }
  // Not a protected blob at all: a plaintext key placed by hand. Store it
  // protected from now on.
  cfg.*field = dpapi_protect(stored);
  // The field is set before saving so that the written record carries the blob; if dpapi_protect
  // throws, neither cfg nor the file changes.
  save_secrets(cfg, store);
  return std::string(stored);
}

}  // namespace

std::string decode_stored_vt_key(std::string_view stored, SecretCfg& cfg) {
  return decode_stored_vt_key(stored, cfg, default_secret_store());
}

std::string decode_stored_vt_key(std::string_view stored, SecretCfg& cfg,
                                 const SecretStore& store) {
  return decode_stored_key(stored, cfg, &SecretCfg::vt_api_key, "vt_api_key", store);
}

std::string decode_stored_urlhaus_key(std::string_view stored, SecretCfg& cfg) {
  return decode_stored_urlhaus_key(stored, cfg, default_secret_store());
}

std::string decode_stored_urlhaus_key(std::string_view stored, SecretCfg& cfg,
                                      const SecretStore& store) {
  return decode_stored_key(stored, cfg, &SecretCfg::urlhaus_api_key, "urlhaus_api_key", store);
}

}  // namespace zelvo
