/*
 * Resolves the VirusTotal and URLhaus API keys. A set, valid UTF-8, non-blank environment variable
 * is taken first; otherwise the key comes from the key file. stored_key loads the secret config,
 * picks one optional field through a pointer-to-member and runs the matching decoder. Any
 * exception from the decoder turns into an empty string, which callers treat as no key.
 */
#include "publish/enrich/enrich_keys.hpp"

#include "common/secrets/decrypt/secrets_decode.hpp"
#include "common/text/text.hpp"
#include "common/text/utf8.hpp"

namespace zelvo::publish {
namespace {

using StoredKey = std::optional<std::string> SecretCfg::*;
using Decoder = std::string (*)(std::string_view, SecretCfg&, const SecretStore&);

std::string stored_key(const SecretStore& store, StoredKey field, Decoder decode) {
  // load_secrets is outside the try, so its exceptions reach the caller.
  SecretCfg cfg = load_secrets(store.file);
  if (!(cfg.*field)) return {};
  // Copied before decoding, because decode receives cfg by non-const reference.
  const std::string stored = *(cfg.*field);
  try {
    return decode(stored, cfg, store);
  } catch (...) {
    // A key that does not open counts as no key; the store said why.
    return {};
  }
}

}  // namespace

EnrichEnvironment default_enrich_environment() {
  return EnrichEnvironment{process_env, default_secret_store()};
}

bool is_usable_key(std::string_view key) { return !text::trim(key).empty(); }

std::optional<std::string> usable_env_key(const EnvLookup& env, const char* name) {
  auto value = env(name);
  // The value is returned untrimmed; blankness is only used to reject it.
  if (!value || !text::is_valid_utf8(*value) || !is_usable_key(*value)) return std::nullopt;
  return value;
}

std::string resolve_vt_api_key(const EnrichEnvironment& environment) {
  if (auto key = usable_env_key(environment.env, "VT_API_KEY")) return std::move(*key);
  return stored_key(environment.store, &SecretCfg::vt_api_key, &decode_stored_vt_key);
}

std::string resolve_urlhaus_auth_key(const EnrichEnvironment& environment) {
  if (auto key = usable_env_key(environment.env, "URLHAUS_AUTH_KEY")) return std::move(*key);
  return stored_key(environment.store, &SecretCfg::urlhaus_api_key, &decode_stored_urlhaus_key);
}

}  // namespace zelvo::publish
