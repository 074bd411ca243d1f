#pragma once
// The database the export tests share: items around 2024-05-15 12:00 UTC
// (kExportNow) with their indicators and some enrichment.
//
// Items: 1 newest-but-one, published, with a comma, quotes and a two-line
// summary; 2 with only a first-seen time and every optional column NULL;
// 3 newest, with a title of leading blanks, a wide-character author and a
// CRLF summary; 4 junk; 5 outside 14 days; 6 whose published text datetime()
// cannot read (its first-seen time counts); 7 without any time; 8 nine days
// old.

#include <chrono>
#include <string_view>

#include "common/time/time_text.hpp"

namespace zelvo::publish {

inline const UtcTime kExportNow =
    std::chrono::sys_days{std::chrono::year{2024} / 5 / 15} + std::chrono::hours(12);

inline constexpr std::string_view kExportSeed = R"sql(
INSERT INTO items(id, source, source_url, item_url, title, author, published_at, first_seen_at,
                  is_junk, country, confidence, summary) VALUES
 (1, 'Example Labs', 'https://labs.example/feed', 'https://labs.example/apt29',
  'APT29, "Cozy" wave', 'Jane Roe', '2024-05-14T08:00:00+00:00', '2024-05-14T09:00:00+00:00', 0,
  'US', 'High', 'Line one
Line two'),
 (2, 'Feed Two', 'https://two.example/rss', 'https://two.example/a', NULL, NULL, NULL,
  '2024-05-13 10:00:00', 0, NULL, NULL, NULL),
 (3, 'Wide News', 'https://wide.example/atom', 'https://wide.example/b', '  leading blanks',
  '张伟', '2024-05-15T10:00:00+00:00', '2024-05-15T10:30:00.250+00:00', 0, 'CN', 'Low',
  'a' || char(13) || char(10) || 'b'),
 (4, 'Junk Feed', 'https://junk.example/', 'https://junk.example/c', 'Junk', 'x',
  '2024-05-12T00:00:00+00:00', '2024-05-12T00:00:00+00:00', 1, '', 'Medium', ''),
 (5, 'Old Feed', 'https://old.example/', 'https://old.example/d', 'Old', NULL,
  '2024-04-01T00:00:00+00:00', '2024-04-01T00:00:00+00:00', 0, NULL, NULL, NULL),
 (6, 'Odd Dates', 'https://odd.example/', 'https://odd.example/e', 'Odd date', NULL,
  'Tue, 14 May 2024 07:00:00 GMT', '2024-05-14T12:00:00+00:00', 0, 'DE', 'Medium', NULL),
 (7, 'No Times', 'https://none.example/', 'https://none.example/f', 'No time', NULL, NULL, NULL,
  0, NULL, NULL, NULL),
 (8, 'Week Old', 'https://week.example/', 'https://week.example/g', 'Nine days', NULL,
  '2024-05-06T12:00:00+00:00', '2024-05-06T12:00:00+00:00', 0, NULL, NULL, NULL);
INSERT INTO iocs(id, item_id, type, value, first_seen_at) VALUES
 (1, 1, 'ip', '10.0.0.1', '2024-05-14T09:00:00+00:00'),
 (2, 1, 'md5', 'D41D8CD98F00B204E9800998ECF8427E', '2024-05-14T09:00:00+00:00'),
 (3, 1, 'url', 'https://x.example/a,b?q="1"', '2024-05-14T09:00:00+00:00'),
 (4, 3, 'sha256', 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855', NULL),
 (5, 3, 'ip', '10.0.0.2', NULL),
 (6, 3, 'domain', 'evil.example', NULL),
 (7, 4, 'sha1', 'da39a3ee5e6b4b0d3255bfef95601890afd80709', NULL),
 (8, 5, 'ip', '10.0.0.5', NULL),
 (9, 6, 'sha1', 'a9993e364706816aba3e25717850c26c9cd0d89d', NULL),
 (10, 8, 'ip', '10.0.0.8', NULL),
 (11, 2, 'ip', '10.0.0.1', '2024-05-13 10:00:00'),
 (12, 7, 'cve', 'CVE-2024-3400', NULL);
INSERT INTO ioc_enrichment(ioc, ioc_type, vt_score, vt_hits, anyrun_tags, hybrid_tags, first_seen,
                           last_seen, enriched_at) VALUES
 ('10.0.0.1', 'ip', 25, 5, 'rat,"loader"', NULL, '2023-01-02T03:04:05+00:00', NULL,
  '2024-05-14T10:00:00+00:00'),
 ('https://x.example/a,b?q="1"', 'url', 100, 20, NULL, 'phish', NULL, '2024-05-10', NULL),
 ('CVE-2024-3400', 'cve', NULL, 0, NULL, NULL, NULL, NULL, NULL);
)sql";

}  // namespace zelvo::publish
