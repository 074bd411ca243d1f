#include "cli/handlers/taxii_ingest.hpp"

#include "common/core/line_writer.hpp"
#include "common/core/skip_reporter.hpp"
#include "ingest/taxii/taxii_ingest.hpp"

namespace zelvo::cli {

void run_taxii_ingest(const TaxiiIngest& command, std::ostream& out, std::ostream& err) {
  LineWriter progress(out);
  const SkipReporter skips(err, "[taxii] ");
  ingest::ingest_taxii({.server = command.server,
                        .api_root = command.api_root,
                        .collection = command.collection,
                        .db_path = command.db_path,
                        .api_key = command.api_key},
                       ingest::taxii_client_limits(), progress, skips);
}

}  // namespace zelvo::cli
