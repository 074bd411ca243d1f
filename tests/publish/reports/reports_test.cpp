// The list and statistics reports over a seeded database, against golden files.

#include <gtest/gtest.h>

#include "common/db/database.hpp"
#include "common/db/schema.hpp"
#include "publish/reports/list_items.hpp"
#include "publish/reports/print_stats.hpp"
#include "support/captured_lines.hpp"
#include "support/golden.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::publish {
namespace {

// Seven items around 2024-05-15 12:00 UTC: a newest one with a two-line title
// and a wide-character author, one with only a first-seen time and every
// optional column NULL, one whose published text datetime() cannot read, a
// junk one, one outside the window and one without any time.
constexpr std::string_view kSeed = R"sql(
INSERT INTO items(id, source, source_url, item_url, title, author, published_at, first_seen_at,
                  is_junk, country, confidence) VALUES
 (1, 'Example Labs', 'https://labs.example/feed', 'https://labs.example/apt29', 'APT29 phishing wave',
  'Jane Roe', '2024-05-14T08:00:00+00:00', '2024-05-14T09:00:00+00:00', 0, 'US', 'High'),
 (2, 'Feed Two', 'https://two.example/rss', 'https://two.example/a', NULL, NULL, NULL,
  '2024-05-13 10:00:00', 0, NULL, NULL),
 (3, 'Wide News', 'https://wide.example/atom', 'https://wide.example/b', 'Line one
Line two', '张伟', '2024-05-15T10:00:00+00:00', '2024-05-15T10:30:00.250+00:00', 0, 'CN', 'Low'),
 (4, 'Junk Feed', 'https://junk.example/', 'https://junk.example/c', 'Junk', 'x',
  '2024-05-12T00:00:00+00:00', '2024-05-12T00:00:00+00:00', 1, '', 'Medium'),
 (5, 'Old Feed', 'https://old.example/', 'https://old.example/d', 'Old', NULL,
  '2024-04-01T00:00:00+00:00', '2024-04-01T00:00:00+00:00', 0, NULL, NULL),
 (6, 'Odd Dates', 'https://odd.example/', 'https://odd.example/e', 'Odd date', NULL,
  'Tue, 14 May 2024 07:00:00 GMT', '2024-05-14T12:00:00+00:00', 0, 'DE', 'Medium'),
 (7, 'No Times', 'https://none.example/', 'https://none.example/f', 'No time', NULL, NULL, NULL,
  0, NULL, NULL);
INSERT INTO iocs(item_id, type, value) VALUES
 (1, 'ip', '10.0.0.1'), (1, 'ip', '10.0.0.2'), (1, 'ip', '10.0.0.3'), (1, 'md5', 'aa'),
 (3, 'ip', '10.0.0.4'), (3, 'ip', '10.0.0.5'), (3, 'domain', 'a.example'),
 (3, 'domain', 'b.example'),
 (4, 'sha256', 'x1'), (4, 'sha256', 'x2'), (4, 'sha256', 'x3'),
 (5, 'url', 'https://old.example/x'), (7, 'other', 'z');
INSERT INTO artifacts(item_id, kind, name, content) VALUES
 (1, 'yara', 'r1', 'rule a {}'), (3, 'snort', 's1', 'alert ip any any -> any any'),
 (3, 'sigma', 'g1', 'title: x'), (3, 'suricata', 'u1', 'alert tcp'),
 (4, 'yara', 'r2', 'rule b {}');
)sql";

const UtcTime kNow =
    std::chrono::sys_days{std::chrono::year{2024} / 5 / 15} + std::chrono::hours(12);

class ReportsTest : public ::testing::Test {
 protected:
  ReportsTest() : conn_(db::Connection::open(folder_ / "ti.db")) {
    db::ensure_schema(conn_);
    conn_.exec(kSeed);
  }

  std::string list(std::uint64_t limit, bool include_junk) {
    test::CapturedLines out;
    list_items(conn_, limit, include_junk, kNow, out);
    return out.str();
  }

  std::string stats(std::int64_t days, bool include_junk) {
    test::CapturedLines out;
    print_stats(conn_, days, include_junk, kNow, out);
    return out.str();
  }

  testing::TempFolder folder_;
  db::Connection conn_;
};

TEST_F(ReportsTest, ListShowsTheWindowNewestFirst) {
  testing::expect_golden(list(50, false), "publish/list_default.txt");
}

TEST_F(ReportsTest, ListIncludesJunkWhenAsked) {
  testing::expect_golden(list(50, true), "publish/list_include_junk.txt");
}

TEST_F(ReportsTest, ListLimitZeroAndLimitTwo) {
  testing::expect_golden(list(0, false), "publish/list_header_only.txt");
  testing::expect_golden(list(2, false), "publish/list_limit_two.txt");
}

TEST_F(ReportsTest, ListTakesTheLargestLimit) {
  EXPECT_EQ(list(UINT64_MAX, false), list(50, false));
}

TEST_F(ReportsTest, StatsCountsItemsFirstSeenInTheWindow) {
  testing::expect_golden(stats(14, false), "publish/stats_default.txt");
}

TEST_F(ReportsTest, StatsWithJunk) {
  testing::expect_golden(stats(14, true), "publish/stats_include_junk.txt");
}

TEST_F(ReportsTest, StatsOfAnEmptyWindowPrintsZerosAndNoBullets) {
  EXPECT_EQ(stats(0, false),
            "[+] TI Stats (last 0 days, by ingestion time)\n"
            " - Articles ingested: 0\n"
            " - IOCs (from ingested articles): 0\n"
            " - YARA rules: 0\n"
            " - SNORT rules: 0\n");
  // A negative count gives a window datetime() rejects: nothing is counted.
  EXPECT_EQ(stats(-3, true).substr(0, 47), "[+] TI Stats (last -3 days, by ingestion time)\n");
  EXPECT_NE(stats(-3, true).find("Articles ingested: 0\n"), std::string::npos);
}

// A window that reaches back before the year 0000, where datetime() writes
// negative years or nothing at all, holds every stored time: it counts
// everything, as one that reaches back to the year 0001 does.
TEST_F(ReportsTest, StatsReachingBeforeTheDateRangeCountEverything) {
  const std::string everything = stats(738900, true);
  EXPECT_NE(everything.find("Articles ingested: 6\n"), std::string::npos) << everything;
  const std::string counts = everything.substr(everything.find('\n'));
  for (const std::int64_t days : std::initializer_list<std::int64_t>{
           740000, 800000, 1000000, 2460000, 5000000, 106751991167300, INT64_MAX}) {
    EXPECT_EQ(stats(days, true),
              "[+] TI Stats (last " + std::to_string(days) + " days, by ingestion time)" + counts)
        << days;
  }
}

// IOC types are stored as imported files give them: they reach the console
// console-safe.
TEST_F(ReportsTest, StatsWriteStoredTypesConsoleSafe) {
  conn_.exec(
      "INSERT INTO iocs(item_id, type, value) VALUES (1, 'x' || char(27) || ']0;t' || char(7), "
      "'v')");
  const std::string block = stats(14, true);
  EXPECT_EQ(block.find('\x1b'), std::string::npos);
  EXPECT_NE(block.find("    \xE2\x80\xA2 x\xEF\xBF\xBD]0;t\xEF\xBF\xBD: 1\n"), std::string::npos);
}

TEST_F(ReportsTest, DatabaseErrorsWriteNothing) {
  conn_.exec("DROP TABLE artifacts");
  test::CapturedLines out;
  EXPECT_THROW(print_stats(conn_, 14, false, kNow, out), db::Error);
  conn_.exec(
      "DROP TABLE iocs; DROP TABLE item_tags; DROP TABLE item_techniques;"
      "DROP TABLE item_cves; DROP TABLE item_malware; DROP TABLE items");
  EXPECT_THROW(list_items(conn_, 5, false, kNow, out), db::Error);
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace zelvo::publish
