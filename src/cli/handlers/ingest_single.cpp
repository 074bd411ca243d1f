/*
 * Stamps the page with utc_now() taken when the handler runs, and prints every line
 * single_page_lines derives from the result, in order.
 */
#include "cli/handlers/ingest_single.hpp"

#include "ingest/single_page/single_page.hpp"

namespace zelvo::cli {

void run_ingest_single(const IngestSingle& command, const std::filesystem::path& db_path,
                       const http::Client& client, LineWriter& out) {
  const auto result =
      ingest::ingest_single_page(client, command.url, command.source, db_path, utc_now());
  for (const auto& line : ingest::single_page_lines(result, command.url)) out.line(line);
}

}  // namespace zelvo::cli
