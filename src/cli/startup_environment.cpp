/*
 * Runs the environment step of start-up in a fixed order: load .env so its variables can be looked
 * up, report stored keys about to change, then copy the keys into the store. The key file is read
 * at most once, and only when some variable has a usable value.
 */
#include "cli/startup_environment.hpp"

#include <algorithm>

#include "common/secrets/decrypt/secrets_decode.hpp"

namespace zelvo::cli {
namespace {

std::string origin_of(const char* variable, const DotenvLoad& dotenv) {
  // The value is credited to the .env file only when a file was loaded and lists this variable
  // among those it applied; otherwise it came from the environment.
  const bool from_file = dotenv.file && std::find(dotenv.applied.begin(), dotenv.applied.end(),
                                                  variable) != dotenv.applied.end();
  return from_file ? dotenv.file->string() : std::string("the environment");
}

}  // namespace

void report_replaced_keys(const DotenvLoad& dotenv, const EnvLookup& env, const SecretStore& store,
                          const SkipReporter& skips) {
  const SkipReporter secrets = skips.with_prefix("[secrets] ");
  std::optional<SecretCfg> cfg;
  for (const EnvApiKey& key : kEnvApiKeys) {
    const auto fresh = usable_env_key(env, key.variable);
    if (!fresh) continue;
    // Loaded lazily here, so a run without any usable key variable never opens the key file.
    if (!cfg) cfg = load_secrets(store.file);
    const auto& stored = (*cfg).*(key.member);
    // An empty stored field is filled without a report, and an equal plaintext is no change, so
    // only a stored key that differs from the new value is named.
    if (!stored || stored_key_plaintext(*stored) == fresh) continue;
    secrets.report("stored key replaced", std::string("the stored ") + key.field + " in " +
                                              store.file.string() + " is replaced by " +
                                              key.variable + " from " +
                                              origin_of(key.variable, dotenv));
  }
}

void load_environment(const std::filesystem::path& working_folder, const EnvLookup& env,
                      const SecretStore& store, const SkipReporter& skips) {
  const DotenvLoad dotenv = load_dotenv(working_folder, skips, env);
  try {
    report_replaced_keys(dotenv, env, store, skips);
  } catch (const std::exception&) {
    // The report is a courtesy; storing the keys still runs.
  }
  store_env_api_keys(env, store);
}

}  // namespace zelvo::cli
