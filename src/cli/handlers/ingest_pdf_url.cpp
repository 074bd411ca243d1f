/*
 * Builds a dedicated client from the PDF settings instead of using the run's shared one, then
 * turns the import result into one line that names the URL.
 */
#include "cli/handlers/ingest_pdf_url.hpp"

#include "common/http/http_client.hpp"
#include "ingest/pdf/pdf_report.hpp"
#include "ingest/pdf/pdf_settings.hpp"

namespace zelvo::cli {

void run_ingest_pdf_url(const IngestPdfUrl& command, const std::filesystem::path& db_path,
                        LineWriter& out) {
  const http::Client client(ingest::pdf_client_options());
  const auto result = ingest::ingest_pdf_report(client, command.url, command.source, db_path);
  out.line(ingest::pdf_report_line(result, command.url));
}

}  // namespace zelvo::cli
