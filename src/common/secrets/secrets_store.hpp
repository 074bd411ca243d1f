#pragma once
// The API-key store, writing side: the file "config/secrets.json" beside the
// running executable holds the VirusTotal key and the URLhaus Auth-Key, each
// protected for the current user and stored as Base64. Both programs fill it
// from their environment at every start; reading a key back lives in
// common/secrets_decode.hpp.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/core/environment.hpp"
#include "common/secrets/secret_cfg.hpp"

namespace zelvo {

// The key file to work on, and the time that names a file set aside because
// it held no valid record.
struct SecretStore {
  std::filesystem::path file;
  std::chrono::system_clock::time_point now;
};

// "config/secrets.json" beside `executable`; "." stands for the folder when
// there is no executable path or it has no parent.
std::filesystem::path secrets_path_beside(const std::optional<std::filesystem::path>& executable);

// The key file beside the running executable.
std::filesystem::path secrets_path();

// The key file beside the running executable, at the current time.
SecretStore default_secret_store();

// Creates the file's folder (errors ignored) and reads the record. A file that
// cannot be read (also one that is not a regular file, or is larger than
// 64 KiB) gives {absent, absent, ver 1}; content that is not a valid
// record gives {absent, absent, ver 0}. Never fails.
SecretCfg load_secrets();
SecretCfg load_secrets(const std::filesystem::path& file);

// Writes the record in its written form, replacing the file atomically with
// one of mode 0600. The folder must exist. When the file in place holds
// content that is not a valid record, it is first renamed to
// "secrets.json.bad-<UTC time>" and one warning line goes to standard error,
// so that no stored key is lost. Throws on a serialising or file error (also
// when something other than a regular file is in the file's place, and when
// the file is the program's database or one of its companion files, by what
// it is or by its name beside the database), leaving the file as it was.
void save_secrets(const SecretCfg& cfg);
void save_secrets(const SecretCfg& cfg, const SecretStore& store);

// Protects a key's UTF-8 bytes for the current user and returns the blob's
// Base64 text. Throws "CryptProtectData failed".
std::string dpapi_protect(std::string_view key);

// Loads the record, stores `key` protected in the one field and saves. When
// protecting fails the file is not touched.
void set_vt_api_key(std::string_view key);
void set_vt_api_key(std::string_view key, const SecretStore& store);
void set_urlhaus_api_key(std::string_view key);
void set_urlhaus_api_key(std::string_view key, const SecretStore& store);

// The keys the environment fills: the variable, the record field it goes to
// and that field's name in the file.
struct EnvApiKey {
  const char* variable;
  std::optional<std::string> SecretCfg::*member;
  const char* field;
};
inline constexpr EnvApiKey kEnvApiKeys[] = {
    {"VT_API_KEY", &SecretCfg::vt_api_key, "vt_api_key"},
    {"URLHAUS_AUTH_KEY", &SecretCfg::urlhaus_api_key, "urlhaus_api_key"},
};

// The key an environment variable gives: its value when set, valid UTF-8 and
// not empty once Unicode white space is trimmed from both ends, trimmed.
std::optional<std::string> usable_env_key(const EnvLookup& env, const char* name);

// Copies VT_API_KEY, then URLHAUS_AUTH_KEY, into the store: the
// usable_env_key() of each is stored. Never fails: when a key cannot be
// stored (the key file or its folder cannot be written, the master key is
// refused), one warning line naming the variables, the file and the cause
// goes to standard error, never a key.
void store_env_api_keys();
void store_env_api_keys(const EnvLookup& env, const SecretStore& store);

}  // namespace zelvo
