#pragma once
// Handler of enrich-iocs. Errors travel up unchanged.

#include "common/core/line_writer.hpp"
#include "common/db/database.hpp"

namespace zelvo::cli {

// Enriches up to 70 indicators on the handler connection with the keys of
// the environment or the key store, the summary going to `out`, progress,
// the sources' lines and failures to `err`, and pausing after each indicator.
void run_enrich_iocs(db::Connection& conn, LineWriter& out, LineWriter& err);

}  // namespace zelvo::cli
