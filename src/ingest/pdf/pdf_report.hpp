#pragma once
// ingest-pdf-url: one published PDF report downloaded, turned into text and
// stored as an item, with the detection rules and indicators of its text.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/http/http_client.hpp"
#include "common/time/time_text.hpp"

namespace zelvo::ingest {

// What was stored for the report.
struct PdfReportResult {
  std::int64_t item_id = 0;
  std::size_t rules_added = 0;
  std::size_t iocs_found = 0;  // indicators found, stored before or not
};

// Downloads `url` through `client` (pdf_client_options() for the command's
// own client), reading the clock first for the item's first-seen time; a
// failed request or a status from 400 to 599 throws the client's error.
// Converts the body with pdf_bytes_to_text (a failure names the URL, without
// its credentials); only then opens the database at
// `db_path` with the schema and stores the report under `url` exactly as
// given (insert_feed_item): source `source` when given (even when empty),
// else the URL's host, else "PDF"; source URL the site root; title
// pdf_report_title(url); no author or publication time; the text as
// content. Then stores the rules of the text and its indicators with a
// second clock reading as their first-seen time. The item, its rules and its
// indicators are one transaction: a failure anywhere (database errors end
// the call unchanged) leaves none of them.
PdfReportResult ingest_pdf_report(const http::Client& client, std::string_view url,
                                  const std::optional<std::string>& source,
                                  const std::filesystem::path& db_path,
                                  UtcTime (*clock)() = utc_now);

// The last segment of the URL's path as the URL holds it (percent escapes
// kept, "" when the path ends with "/"), or "PDF Report" when the URL does
// not parse or has no path segments.
std::string pdf_report_title(std::string_view url);

// "[ingest:pdf] item_id=<id> extracted_rules=<n> extracted_iocs=<n> url=<url>".
std::string pdf_report_line(const PdfReportResult& result, std::string_view url);

}  // namespace zelvo::ingest
