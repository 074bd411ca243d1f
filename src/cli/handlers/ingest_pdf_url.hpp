#pragma once
// Handler of ingest-pdf-url --url URL [--source SOURCE].

#include <filesystem>

#include "cli/cli_model.hpp"
#include "common/core/line_writer.hpp"

namespace zelvo::cli {

// Downloads the command's report with a client of its own (the PDF
// download settings), stores it in the database at `db_path` and writes the
// result line to `out`. An error ends the command before the line.
void run_ingest_pdf_url(const IngestPdfUrl& command, const std::filesystem::path& db_path,
                        LineWriter& out);

}  // namespace zelvo::cli
