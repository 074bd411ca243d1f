#pragma once
// The environment step of the start-up: a trusted ".env" is loaded, then the
// API keys of the environment are copied into the key store. A stored key
// that the environment replaces with a different value is named on standard
// error (the field and where the new value came from, never a value), so a
// key is never swapped without a word.

#include <filesystem>

#include "common/config/dotenv.hpp"
#include "common/core/skip_reporter.hpp"
#include "common/secrets/secrets_store.hpp"

namespace zelvo::cli {

// Loads .env from `working_folder` upwards (load_dotenv), reports the keys
// about to be replaced, then stores the keys (store_env_api_keys). Never
// fails.
void load_environment(const std::filesystem::path& working_folder, const EnvLookup& env,
                      const SecretStore& store, const SkipReporter& skips);

// For each key variable with a usable value that differs from the key stored
// in `store` (or whose stored key does not open), one line "[secrets] the
// stored <field> in <key file> is replaced by <VARIABLE> from <.env file |
// the environment>". A field that holds nothing is filled without a word.
void report_replaced_keys(const DotenvLoad& dotenv, const EnvLookup& env, const SecretStore& store,
                          const SkipReporter& skips);

}  // namespace zelvo::cli
