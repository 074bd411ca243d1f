/*
 * Finds, reads and writes the API-key file, and stores keys taken from environment variables.
 * Loading never fails: a missing or unreadable file gives an empty record with ver 1, and
 * unparsable content gives one with ver 0. Saving refuses the database's own files and serialises
 * first, so a bad key throws before disk changes. It then moves unparsable current content aside
 * under a time-stamped name and replaces the file atomically, readable by the owner only. Setters
 * load the record, put one field in protected Base64 form and save it again; store_env_api_keys
 * does this for each usable variable.
 */
#include "common/secrets/secrets_store.hpp"

#include <date/date.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "common/core/errors.hpp"
#include "common/core/skip_reporter.hpp"
#include "common/platform/atomic_file.hpp"
#include "common/platform/data_protection.hpp"
#include "common/platform/database_place.hpp"
#include "common/platform/executable_path.hpp"
#include "common/platform/posix_file.hpp"
#include "common/text/base64.hpp"
#include "common/text/file_input.hpp"
#include "common/text/text.hpp"

namespace zelvo {
namespace {

using KeyField = std::optional<std::string> SecretCfg::*;

// A key file is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kKeyFileLimit = 64 * 1024;

// "secrets.json.bad-20240131T120000Z", with "-2", "-3" ... added when that
// name is taken.
std::filesystem::path set_aside_name(const SecretStore& store) {
  // The stamp is the store's clock time in UTC, floored to whole seconds, so names made within one
  // second collide and get a suffix.
  const auto stamp =
      date::format("%Y%m%dT%H%M%SZ", std::chrono::floor<std::chrono::seconds>(store.now));
  const auto base = store.file.string() + ".bad-" + stamp;
  std::filesystem::path name = base;
  // symlink_status makes a dangling symlink count as a taken name too. The candidates tried are
  // base, base-2, base-3 and so on, until one does not exist.
  for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(name)); ++n) {
    name = base + "-" + std::to_string(n);
  }
  return name;
}

// Keeps content that is not a valid record out of the way of the next write.
void set_aside_unparsable(const SecretStore& store) {
  const auto current = read_file_if_exists(store.file, kKeyFileLimit);
  // If there is no file or it holds a valid record, nothing is moved; only unparsable content is
  // kept aside.
  if (!current || parse_secret_cfg(*current)) return;
  const auto aside = set_aside_name(store);
  if (std::rename(store.file.c_str(), aside.c_str()) != 0) {
    // The file vanished between the read and the rename, so there is nothing left to keep aside.
    if (errno == ENOENT) return;  // another writer moved it first
    platform::throw_errno("cannot keep " + store.file.string() + " aside");
  }
  // The warning comes only after the rename has succeeded, and it names the new location.
  SkipReporter("[secrets] ")
      .report("unusable key file", "WARNING: " + store.file.string() +
                                       " held no valid key record; it was kept as " +
                                       aside.string());
}

// The key file is never the program's database or one of its companion
// files, whatever the paths call them: setting it aside or replacing it
// would take the database away.
void refuse_database_file(const SecretStore& store) {
  // This check runs before anything is moved or written.
  if (!platform::names_database_file(store.file)) return;
  throw std::runtime_error("cannot keep keys in " + store.file.string() +
                           ": it is the program's database or one of its companion files; "
                           "give the database a path of its own (--db)");
}

void set_key(KeyField field, std::string_view key, const SecretStore& store) {
  // An unparsable file loads as an empty record, so the saved file holds only this key while
  // save_secrets keeps the old content aside.
  auto cfg = load_secrets(store.file);
  cfg.*field = dpapi_protect(key);
  save_secrets(cfg, store);
}

}  // namespace

std::filesystem::path secrets_path_beside(const std::optional<std::filesystem::path>& executable) {
  // Without an executable path the file lies under the current directory: ./config/secrets.json.
  const auto folder = executable ? platform::folder_of(*executable) : std::filesystem::path(".");
  return folder / "config" / "secrets.json";
}

std::filesystem::path secrets_path() { return secrets_path_beside(platform::executable_path()); }

SecretStore default_secret_store() {
  return SecretStore{secrets_path(), std::chrono::system_clock::now()};
}

SecretCfg load_secrets() { return load_secrets(secrets_path()); }

SecretCfg load_secrets(const std::filesystem::path& file) {
  std::error_code ignored;
  // Any error in creating the folder is ignored here.
  std::filesystem::create_directories(platform::folder_of(file), ignored);
  std::optional<std::string> content;
  try {
    content = read_file_if_exists(file, kKeyFileLimit);
  } catch (const std::exception&) {
    // An unreadable file counts as a missing one.
  }
  // A missing file gives ver 1; content that does not parse gives ver 0, also with both keys
  // absent.
  if (!content) return SecretCfg{std::nullopt, std::nullopt, 1};
  if (auto cfg = parse_secret_cfg(*content)) return *cfg;
  return SecretCfg{std::nullopt, std::nullopt, 0};
}

void save_secrets(const SecretCfg& cfg) { save_secrets(cfg, default_secret_store()); }

void save_secrets(const SecretCfg& cfg, const SecretStore& store) {
  refuse_database_file(store);
  const auto content = serialise_secret_cfg(cfg);
  // This runs after serialising, so a key that is not valid UTF-8 throws before the old file is
  // moved.
  set_aside_unparsable(store);
  // Mode 0600 gives the owner read and write access only.
  platform::replace_file_atomically(store.file, content, 0600);
}

std::string dpapi_protect(std::string_view key) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(key.data());
  // The raw key bytes are protected and the blob is Base64-encoded, which is the form the reading
  // side recognises.
  return base64_encode(platform::protect({bytes, key.size()}));
}

void set_vt_api_key(std::string_view key) { set_vt_api_key(key, default_secret_store()); }

void set_vt_api_key(std::string_view key, const SecretStore& store) {
  set_key(&SecretCfg::vt_api_key, key, store);
}

void set_urlhaus_api_key(std::string_view key) { set_urlhaus_api_key(key, default_secret_store()); }

void set_urlhaus_api_key(std::string_view key, const SecretStore& store) {
  set_key(&SecretCfg::urlhaus_api_key, key, store);
}

std::optional<std::string> usable_env_key(const EnvLookup& env, const char* name) {
  const auto value = env(name);
  // An unset variable or one with invalid UTF-8 is skipped rather than stored.
  if (!value || !text::is_valid_utf8(*value)) return std::nullopt;
  const auto key = text::trim(*value);
  // A value that is all white space trims to empty and is skipped.
  if (key.empty()) return std::nullopt;
  return std::string(key);
}

void store_env_api_keys() { store_env_api_keys(process_env, default_secret_store()); }

void store_env_api_keys(const EnvLookup& env, const SecretStore& store) {
  std::string failed;
  std::string cause;
  // Each variable is stored on its own, so one failure does not stop the others.
  for (const EnvApiKey& key : kEnvApiKeys) {
    const auto value = usable_env_key(env, key.variable);
    if (!value) continue;
    try {
      set_key(key.member, *value, store);
    } catch (const std::exception& error) {
      // A start never fails because a key cannot be kept, but it says so.
      failed += failed.empty() ? key.variable : std::string(" and ") + key.variable;
      if (cause.empty()) cause = error_summary(error);
    }
  }
  if (failed.empty()) return;
  // All failures are reported in a single warning, and the function returns normally.
  SkipReporter("[secrets] ")
      .report("key not stored", "WARNING: " + failed + " could not be stored in " +
                                    store.file.string() + ": " + cause);
}

}  // namespace zelvo
