// `list` and `stats` through the built program on a seeded database.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/golden.hpp"
#include "support/sandbox.hpp"

namespace zelvo {
namespace {

using ::testing::HasSubstr;

// Each test gets a fresh sandbox with empty feed and attack-map files and three items aged two
// hours, one hour and twenty days. The first item has an IP IOC; the second has a CVE IOC and a
// snort artifact.
class ReportCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    box.add_config("feeds.yaml", "feeds: []\n");
    box.add_config("attack_map.yaml", "[]\n");
    // Times relative to the real clock, since the program reads it.
    box.seed_database(R"sql(
      INSERT INTO items(source, source_url, item_url, title, author, first_seen_at, country,
                        confidence) VALUES
        ('Blog', 'https://blog.example/feed', 'https://blog.example/1', 'First', 'Ann',
         datetime('now', '-2 hours'), 'FR', NULL),
        ('News', 'https://news.example/rss', 'https://news.example/2', 'Second', NULL,
         datetime('now', '-1 hours'), NULL, 'High'),
        ('Old', 'https://old.example/rss', 'https://old.example/3', 'Old', NULL,
         datetime('now', '-20 days'), NULL, NULL);
      INSERT INTO iocs(item_id, type, value) VALUES (1, 'ip', '10.0.0.1'), (2, 'cve', 'CVE-2024-1');
      INSERT INTO artifacts(item_id, kind, content) VALUES (2, 'snort', 'alert ip any any -> any any');
    )sql");
  }

  test::Sandbox box;
};

TEST_F(ReportCommands, ListPrintsTheTable) {
  const auto run = box.run({"list"});
  EXPECT_EQ(run.status, 0) << run.err;
  testing::expect_golden(run.out, "publish/list_program.txt");
  // With a limit of zero no item row may be printed, so the seeded title First must not appear.
  EXPECT_EQ(box.run({"list", "--limit", "0"}).out.find("First"), std::string::npos);
}

TEST_F(ReportCommands, StatsPrintsTheBlock) {
  // Seven days keep the two recent items and leave out the twenty-day-old one, so two articles and
  // their two IOCs are counted. No yara artifact was seeded, hence zero YARA rules.
  const auto run = box.run({"stats", "--days", "7"});
  EXPECT_EQ(run.status, 0) << run.err;
  // Each IOC type counts once, so either order is accepted, and the order expected is read from
  // the output itself.
  const bool ip_first = run.out.find("ip") < run.out.find("cve");
  EXPECT_EQ(run.out,
            std::string("[+] TI Stats (last 7 days, by ingestion time)\n"
                        " - Articles ingested: 2\n"
                        " - IOCs (from ingested articles): 2\n") +
                (ip_first ? "    • ip: 1\n    • cve: 1\n" : "    • cve: 1\n    • ip: 1\n") +
                " - YARA rules: 0\n - SNORT rules: 1\n");
}

// A negative window is a usage error: exit status 2, nothing on standard output, and a message
// that names the option.
TEST_F(ReportCommands, NegativeDaysIsAUsageError) {
  const auto run = box.run({"stats", "--days", "-1"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(run.err, HasSubstr("--days"));
}

}  // namespace
}  // namespace zelvo
