/*
 * Downloads one PDF report, converts it to text and stores it as an item, together with the
 * detection rules and indicators found in that text. The download and the conversion both finish
 * before the database is opened, so a failed request or an unreadable PDF never touches the
 * database. The clock is read twice: once before the download for the item's first-seen time, and
 * once after the item is stored for the indicators' first-seen time. pdf_report_title builds the
 * title from the last segment of the URL's path.
 */
#include "ingest/pdf/pdf_report.hpp"

#include <fmt/format.h>

#include "common/db/database.hpp"
#include "common/db/item_lookup.hpp"
#include "common/db/schema.hpp"
#include "common/url/url.hpp"
#include "extract/detection_rules.hpp"
#include "extract/text_iocs.hpp"
#include "ingest/pdf/pdf_text.hpp"
#include "ingest/store/item_store.hpp"
#include "ingest/store/page_source.hpp"

namespace zelvo::ingest {
namespace {

// The source and source URL of a report without a usable host.
constexpr std::string_view kNoHost = "PDF";
constexpr std::string_view kUntitled = "PDF Report";

// Only statuses from 400 to 599 throw. Any other status returns the response, and its body goes on
// to the PDF conversion.
http::Response download(const http::Client& client, std::string_view url) {
  http::Response response = client.get(url);
  if (response.status() >= 400 && response.status() <= 599) {
    throw http::status_error(response.status(), url);
  }
  return response;
}

}  // namespace

std::string pdf_report_title(std::string_view url) {
  const auto parsed = Url::parse(url);
  // URLs that do not parse, URLs with an opaque path, and URLs with an empty path all get "PDF
  // Report".
  if (!parsed || parsed->has_opaque_path() || parsed->pathname().empty()) {
    return std::string(kUntitled);
  }
  const std::string_view path = parsed->pathname();
  // If the path held no "/", rfind would give npos, and npos + 1 wraps to 0, so the whole path
  // would be kept. "/reports/apt.pdf" gives "apt.pdf", and "/reports/" gives "".
  return std::string(path.substr(path.rfind('/') + 1));
}

PdfReportResult ingest_pdf_report(const http::Client& client, std::string_view url,
                                  const std::optional<std::string>& source,
                                  const std::filesystem::path& db_path, UtcTime (*clock)()) {
  // This reading is taken before the download, so the item's time marks when the ingestion began,
  // not when it finished.
  const UtcTime first_seen = clock();
  // The report is named by its URL without credentials, so an error message never carries a user
  // or password.
  const std::string text =
      pdf_bytes_to_text(download(client, url).body(), http::url_without_credentials(url));

  db::Connection conn = db::Connection::open(db_path);
  db::ensure_schema(conn);
  // The item, its rules and its indicators commit together: a run ended
  // between them leaves no report without its rules or indicators.
  db::Transaction transaction(conn);
  insert_feed_item_in_transaction(conn, page_source(source, url, kNoHost),
                                  site_root_url(url, kNoHost), url, pdf_report_title(url),
                                  std::nullopt, std::nullopt, first_seen, text);
  // The new item's id is looked up by the exact URL string it was stored under.
  PdfReportResult result{.item_id = db::find_item_id_by_url(conn, url)};
  result.rules_added = extract::extract_detection_artifacts(conn, result.item_id, text);
  // This second reading is taken after the item and its rules, so the indicators carry a time no
  // earlier than the item's.
  const std::string iocs_seen_at = format_rfc3339(clock());
  result.iocs_found = extract::extract_and_store_iocs(conn, result.item_id, text, iocs_seen_at);
  transaction.commit();
  return result;
}

std::string pdf_report_line(const PdfReportResult& result, std::string_view url) {
  return fmt::format("[ingest:pdf] item_id={} extracted_rules={} extracted_iocs={} url={}",
                     result.item_id, result.rules_added, result.iocs_found, url);
}

}  // namespace zelvo::ingest
