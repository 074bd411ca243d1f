/*
 * Resolves the bearer key for taxii-ingest and runs the pull with it. A command-line key always
 * wins over the environment and is the only source that carries a warning. The handler reports
 * that warning before pulling, then rewraps a server's demand for a key as an error naming the
 * variable to set.
 */
#include "cli/handlers/taxii_ingest.hpp"

#include <exception>
#include <stdexcept>
#include <string>

#include "common/config/secret_warning.hpp"
#include "common/core/line_writer.hpp"
#include "common/core/skip_reporter.hpp"
#include "common/text/utf8.hpp"
#include "ingest/taxii/taxii_ingest.hpp"

namespace zelvo::cli {

TaxiiIngestKey taxii_ingest_key(const std::optional<std::string>& option, const EnvLookup& env) {
  if (option) {
    // An empty key asks for none: nothing secret was shown.
    if (option->empty()) return {};
    return {*option, config::secret_warning("[taxii]", "the API key was given on the command line",
                                            kTaxiiIngestKeyVariable)};
  }
  std::optional<std::string> value = env(std::string(kTaxiiIngestKeyVariable).c_str());
  // An unset or non-UTF-8 variable quietly means no key, not an error.
  if (!value || !text::is_valid_utf8(*value)) return {};
  return {std::move(*value), std::nullopt};
}

void run_taxii_ingest(const TaxiiIngest& command, const EnvLookup& env, LineWriter& out,
                      LineWriter& err) {
  const SkipReporter skips(err, "[taxii] ");
  TaxiiIngestKey key = taxii_ingest_key(command.api_key, env);
  // The warning text was built with "[taxii]" already, so the reporter's own prefix is cleared for
  // this one line.
  if (key.warning) skips.with_prefix("").report("API key outside the environment", *key.warning);
  try {
    ingest::ingest_taxii({.server = command.server,
                          .api_root = command.api_root,
                          .collection = command.collection,
                          .db_path = command.db_path,
                          .api_key = std::move(key.key)},
                         ingest::taxii_client_limits(), out, skips);
  } catch (const ingest::TaxiiKeyAsked&) {
    // TaxiiKeyAsked stays nested as the cause beneath the message that names the variable and the
    // option.
    std::throw_with_nested(std::runtime_error(
        "the TAXII server asks for a key and none was sent; set " +
        std::string(kTaxiiIngestKeyVariable) + " to the server's bearer key (or give --api-key)"));
  }
}

}  // namespace zelvo::cli
