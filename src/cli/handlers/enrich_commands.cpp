/*
 * Wires enrich-iocs to the publish layer with its default environment, its settings and real
 * pauses, giving err to both the run and its SkipReporter.
 */
#include "cli/handlers/enrich_commands.hpp"

#include "common/core/line_writer.hpp"
#include "common/core/pause.hpp"
#include "common/core/skip_reporter.hpp"
#include "publish/enrich/enrich_run.hpp"

namespace zelvo::cli {

void run_enrich_iocs(db::Connection& conn, LineWriter& out, LineWriter& err) {
  publish::enrich_iocs(conn, publish::default_enrich_environment(), publish::enrich_settings(),
                       pause_for_real, out, err, SkipReporter(err));
}

}  // namespace zelvo::cli
