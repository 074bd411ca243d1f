/*
 * Turns a stored API-key value back into its plaintext key. A value that Base64-decodes to a
 * protected blob is opened for the current user and made valid UTF-8; any other value counts as a
 * plaintext key. stored_key_plaintext only reads and gives nothing for a blob that does not open.
 * The decode overloads share one helper, which on failure warns and throws, and which writes a
 * plaintext key back into `cfg` and the store in protected form. The one-argument overloads use
 * the default store.
 */
#include "common/secrets/decrypt/secrets_decode.hpp"

#include <exception>
#include <stdexcept>

#include "common/core/skip_reporter.hpp"
#include "common/platform/data_protection.hpp"
#include "common/text/base64.hpp"
#include "common/text/utf8.hpp"

namespace zelvo {
namespace {

std::string opened_key(const std::vector<std::uint8_t>& blob) {
  const platform::Bytes key = platform::unprotect(blob);
  // Invalid UTF-8 in the opened bytes is replaced, so the returned key is always valid UTF-8.
  return text::to_valid_utf8({reinterpret_cast<const char*>(key.data()), key.size()});
}

using KeyField = std::optional<std::string> SecretCfg::*;

std::string decode_stored_key(std::string_view stored, SecretCfg& cfg, KeyField field,
                              const char* field_name, const SecretStore& store) {
  const auto bytes = base64_decode(stored);
  // A value that fails to decode, or decodes to something that is not a protected blob, takes the
  // plaintext path below.
  if (bytes && platform::is_protected_blob(*bytes)) {
    try {
      return opened_key(*bytes);
    } catch (...) {
      // The warning names only the field, never the key; nothing has been written yet, so `cfg`
      // and the file stay as they were.
      SkipReporter("[secrets] ")
          .report("undecryptable key",
                  std::string("WARNING: the stored ") + field_name +
                      " cannot be decrypted for this user; it is ignored and the key file is "
                      "left unchanged");
      // The caller gets a summary error with the original failure nested inside it.
      std::throw_with_nested(
          std::runtime_error(std::string("the stored ") + field_name + " cannot be decrypted"));
    }
  }
  // Not a protected blob at all: a plaintext key placed by hand. Store it
  // protected from now on.
  cfg.*field = dpapi_protect(stored);
  save_secrets(cfg, store);
  return std::string(stored);
}

}  // namespace

std::optional<std::string> stored_key_plaintext(std::string_view stored) {
  const auto bytes = base64_decode(stored);
  // Same test as the helper, but without writing anything or reporting.
  if (!bytes || !platform::is_protected_blob(*bytes)) return std::string(stored);
  try {
    return opened_key(*bytes);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string decode_stored_vt_key(std::string_view stored, SecretCfg& cfg) {
  return decode_stored_vt_key(stored, cfg, default_secret_store());
}

std::string decode_stored_vt_key(std::string_view stored, SecretCfg& cfg,
                                 const SecretStore& store) {
  // The field name given here is the JSON key, and it is the only identification that appears in
  // messages.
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
