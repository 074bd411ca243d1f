#pragma once
// The threat-report extract of a page from the security vendor's site, read
// from the page's stored HTML.

#include <string>
#include <string_view>

namespace zelvo::summarize {

// One to three paragraphs of report prose from `html`, separated by blank
// lines, each one line with single spaces between words. The page is read
// as paragraphs (page_markup_text with comments removed, then
// line_paragraphs) whose lines of analytics, page-targeting and table-style
// code are read as empty lines. Paragraphs go when they hold a list label
// ("Affected Platforms", "Severity:", "Read more", ...), script or analytics
// words (Google, gtag, licence), start with a label and a colon, name a year
// 20xx and "report", read as a heading, name the threat landscape report,
// hold '|' and "20", or repeat an earlier one in other letter case. The
// extract starts at the first paragraph of at least 12 words with a '.' and
// a threat word (threat, malware, exploit, the vendor's names, ...), else at
// the first; a further paragraph is appended only while the extract is at
// most 1799 bytes long; no other length cut. Empty when no paragraph is
// left. Pure; never fails.
std::string clean_vendor_report_html(std::string_view html);

}  // namespace zelvo::summarize
