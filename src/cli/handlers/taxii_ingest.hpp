#pragma once
// Handler of taxii-ingest.

#include <optional>
#include <string>

#include "cli/cli_definition.hpp"
#include "cli/cli_model.hpp"
#include "common/core/line_writer.hpp"

namespace zelvo::cli {

// The variable that holds the client's bearer key.
inline constexpr std::string_view kTaxiiIngestKeyVariable = "ZELVO_TAXII_INGEST_API_KEY";

// The bearer key: --api-key when given (even empty), else
// ZELVO_TAXII_INGEST_API_KEY when set and valid UTF-8, else none.
struct TaxiiIngestKey {
  std::string key;                     // empty: no Authorization header
  std::optional<std::string> warning;  // for a key given on the command line
};
TaxiiIngestKey taxii_ingest_key(const std::optional<std::string>& option, const EnvLookup& env);

// Pulls the command's collection into its --db-path file with the client's
// own settings; progress goes to `out`; the warning for a key given on the
// command line and an incomplete pull are reported on `err`; any other
// failure ends the command with an error.
void run_taxii_ingest(const TaxiiIngest& command, const EnvLookup& env, LineWriter& out,
                      LineWriter& err);

}  // namespace zelvo::cli
