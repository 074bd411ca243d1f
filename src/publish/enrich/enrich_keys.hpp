#pragma once
// The API keys of the enrichment run: each one from its environment variable
// when that holds a usable value, else from the key store. A key never
// appears in a message.

#include <optional>
#include <string>
#include <string_view>

#include "common/secrets/secrets_store.hpp"

namespace zelvo::publish {

// What the enrichment run reads besides the database: the environment (the
// process's, completed from .env at start-up) and the key file.
struct EnrichEnvironment {
  EnvLookup env = process_env;
  SecretStore store{};
};

// The process environment and the key file beside the running executable.
EnrichEnvironment default_enrich_environment();

// Whether `key` holds something other than white space.
bool is_usable_key(std::string_view key);

// The value of variable `name` when it is set, valid UTF-8 and not blank,
// untrimmed.
std::optional<std::string> usable_env_key(const EnvLookup& env, const char* name);

// VT_API_KEY when usable, else the stored VirusTotal key, else "". A stored
// key that cannot be read back gives "" (the key store reports why).
std::string resolve_vt_api_key(const EnrichEnvironment& environment);

// URLHAUS_AUTH_KEY when usable, else the stored URLhaus Auth-Key (as stored,
// blank or not), else "".
std::string resolve_urlhaus_auth_key(const EnrichEnvironment& environment);

}  // namespace zelvo::publish
