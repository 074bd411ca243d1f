// The values a PDF report is stored with.
#include "ingest/pdf/pdf_report.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ingest/pdf/pdf_settings.hpp"

namespace zelvo::ingest {
namespace {

// The title keeps percent escapes as written. A path with a trailing slash or no path gives an
// empty title, and ".." is resolved first. Text that is not an http-style URL, such as a mailto
// address, falls back to "PDF Report".
TEST(PdfReport, TitleIsTheLastPathSegmentAsWritten) {
  struct Case {
    const char* url;
    const char* title;
  };
  const std::vector<Case> cases = {
      {"https://example.org/reports/2024/apt%20report.pdf?dl=1#page=2", "apt%20report.pdf"},
      {"https://example.org/reports/", ""},
      {"https://example.org", ""},
      {"https://example.org/a/../b.pdf", "b.pdf"},
      {"not a url", "PDF Report"},
      {"mailto:reports@example.org", "PDF Report"},
  };
  for (const auto& c : cases) EXPECT_EQ(pdf_report_title(c.url), c.title) << c.url;
}

TEST(PdfReport, ResultLine) {
  EXPECT_EQ(pdf_report_line({.item_id = 7, .rules_added = 1, .iocs_found = 12},
                            "https://example.org/r.pdf"),
            "[ingest:pdf] item_id=7 extracted_rules=1 extracted_iocs=12 "
            "url=https://example.org/r.pdf");
}

// The settings map onto the client options unchanged; the body cap works out to 100 MiB.
TEST(PdfReport, DownloadsAreCappedAndTimed) {
  const auto options = pdf_client_options({.user_agent = std::string(PDF_USER_AGENT),
                                           .max_bytes = PDF_MAX_BYTES,
                                           .timeout = PDF_DOWNLOAD_TIMEOUT});
  EXPECT_EQ(options.user_agent, "ZelVO-CTI/v1.3");
  EXPECT_EQ(options.max_body_bytes, 100u * 1024 * 1024);
  EXPECT_GT(options.timeout.count(), 0);
}

}  // namespace
}  // namespace zelvo::ingest
