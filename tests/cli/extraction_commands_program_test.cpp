// The extraction commands on stored items through the built program: tags,
// the CVE and family backfill, technique mapping, the rule-folder import and
// indicators from rules.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/sandbox.hpp"

namespace zelvo {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr const char* kItemUrl = "https://blog.example/post";

class ExtractionProgram : public ::testing::Test {
 protected:
  // There are two items. The post, id 1 in the fresh database, has a mapped phrase, a CVE and two
  // family names in its content. The other is a junk item. Both are dated within the last two
  // days.
  ExtractionProgram() {
    box.add_config("feeds.yaml", "feeds:\n  - https://a.example/feed\n");
    box.add_config("attack_map.yaml",
                   "- technique_id: T1566\n  technique_name: Phishing\n"
                   "  phrases: [spear-phishing]\n");
    box.seed_database(
        "INSERT INTO items(source, source_url, item_url, title, content, published_at, is_junk) "
        "VALUES ('Lab', 'https://blog.example/feed', 'https://blog.example/post', 'Post', "
        "'A spear-phishing wave. CVE-2024-1234 and LockBit and Xworm.', "
        "strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', '-1 day'), 0),"
        "('Lab', 'https://blog.example/feed', 'https://blog.example/junk', 'Junk', '', "
        "strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', '-2 days'), 1);");
  }
  test::Sandbox box;
};

TEST_F(ExtractionProgram, TagsAreAddedListedAndFound) {
  // Without --kind, the tag is recorded as custom.
  const auto added = box.run({"add-tag", "--item-url", kItemUrl, "--name", "apt-x"});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.out, "[+] Tagged item with apt-x (custom)\n");
  const auto again =
      box.run({"add-tag", "--item-url", kItemUrl, "--name", "apt-x", "--kind", "actor"});
  // Repeating the tag with --kind actor reports the new kind.
  EXPECT_EQ(again.out, "[+] Tagged item with apt-x (actor)\n");
  EXPECT_EQ(
      box.run({"add-tag", "--item-url", "https://blog.example/junk", "--name", "apt-x"}).status, 0);
  // There are two links in item_tags, one for the post and one for the junk item; the repeated tag
  // adds no second link.
  EXPECT_EQ(box.query_int("SELECT count(*) FROM item_tags"), 2);

  EXPECT_EQ(box.run({"list-tags", "--item-url", kItemUrl}).out,
            "Tags for https://blog.example/post\n - apt-x (custom)\n");
  // A URL with no item lists only the heading and is not an error.
  EXPECT_EQ(box.run({"list-tags", "--item-url", "https://blog.example/none"}).out,
            "Tags for https://blog.example/none\n");

  const auto found = box.run({"find-by-tag", "--name", "apt-x"});
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_THAT(found.out, ::testing::StartsWith("[+] Items tagged 'apt-x':\n - [Lab] Post  ("));
  EXPECT_THAT(found.out, ::testing::EndsWith(")\n   https://blog.example/post\n"));
  // Junk items appear only with --include-junk.
  const auto with_junk = box.run({"find-by-tag", "--name", "apt-x", "--include-junk"});
  EXPECT_THAT(with_junk.out, HasSubstr("   https://blog.example/junk\n"));
  // --days 0 reaches no item, so only the heading is printed. A negative value is rejected with
  // status 2 before any output.
  EXPECT_EQ(box.run({"find-by-tag", "--name", "apt-x", "--days", "0"}).out,
            "[+] Items tagged 'apt-x':\n");
  const auto negative = box.run({"find-by-tag", "--name", "apt-x", "--days", "-1"});
  EXPECT_EQ(negative.status, 2);
  EXPECT_EQ(negative.out, "");
}

TEST_F(ExtractionProgram, TaggingAnUnknownItemLeavesNoTag) {
  // The item must exist, and a failed tagging leaves no tag row behind.
  const auto run = box.run({"add-tag", "--item-url", "https://blog.example/none", "--name", "t"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(run.err, HasSubstr("Error: no item with URL https://blog.example/none\n"));
  EXPECT_EQ(box.query_int("SELECT count(*) FROM tags"), 0);
}

TEST_F(ExtractionProgram, BackfillAddsOnceAndTakesDays) {
  const auto first = box.run({"backfill-tags"});
  ASSERT_EQ(first.status, 0) << first.err;
  // The first run inserts 3 rows, and item_malware gets LockBit and Xworm from the post's text.
  EXPECT_EQ(first.out, "Backfill complete. Inserted/ignored 3 rows.\n");
  EXPECT_THAT(box.query_texts("SELECT family FROM item_malware ORDER BY family"),
              ElementsAre("LockBit", "Xworm"));
  // A second run finds every row already present and counts 0.
  EXPECT_EQ(box.run({"backfill-tags"}).out, "Backfill complete. Inserted/ignored 0 rows.\n");
  // This item, dated 2001, lies outside the default window; only the 10000-day run reaches it and
  // adds 1 row.
  box.seed_database(
      "INSERT INTO items(source, source_url, item_url, content, published_at) VALUES "
      "('Lab', 'x', 'https://blog.example/old', 'Ryuk', '2001-01-01T00:00:00+00:00')");
  EXPECT_EQ(box.run({"backfill-tags"}).out, "Backfill complete. Inserted/ignored 0 rows.\n");
  EXPECT_EQ(box.run({"backfill-tags", "10000"}).out,
            "Backfill complete. Inserted/ignored 1 rows.\n");
}

TEST_F(ExtractionProgram, TechniquesOfOneItem) {
  // "spear-phishing" in the map meets "spear-phishing" in the text.
  const auto first = box.run({"update-techniques", "1"});
  ASSERT_EQ(first.status, 0) << first.err;
  // Item 1 gets one technique. Repeating the run inserts none, and an unknown id fails with status
  // 1 and no output.
  EXPECT_EQ(first.out, "Inserted 1 techniques\n");
  EXPECT_EQ(box.run({"update-techniques", "1"}).out, "Inserted 0 techniques\n");
  const auto missing = box.run({"update-techniques", "99"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_THAT(missing.err, HasSubstr("Error: no item with id 99\n"));
  // A map in the working folder comes before the one beside the program.
  box.write_file("attack_map.yaml",
                 "- technique_id: T1000\n  technique_name: Waves\n  phrases: [WAVE]\n");
  EXPECT_EQ(box.run({"update-techniques", "1"}).out, "Inserted 1 techniques\n");
  EXPECT_THAT(box.query_texts("SELECT technique_name FROM item_techniques ORDER BY 1"),
              ElementsAre("Phishing", "Waves"));
}

TEST_F(ExtractionProgram, RuleFolderAndIocsFromRules) {
  // sub/a.yar and sub/dup.yar hold the same rule b, so the three files yield two rules.
  box.write_file("rules/a.yar", "rule a { strings: $u = \"http://evil.example/x\" }\n");
  box.write_file("rules/sub/a.yar", "rule b { strings: $h = \"8.8.4.4\" }\n");
  box.write_file("rules/sub/dup.yar", "rule b { strings: $h = \"8.8.4.4\" }\n");
  const auto imported = box.run({"ingest-other", "--dir", "rules", "--kind", "yara"});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(imported.out, "[+] Ingested 2 yara rules from rules\n");
  // The kind is accepted in upper case, and rules already stored are not added again.
  EXPECT_EQ(box.run({"ingest-other", "--dir", "rules", "--kind", "YARA"}).out,
            "[+] Ingested 0 yara rules from rules\n");
  // A folder that does not exist, or cannot be read, is an error that names it.
  const auto missing = box.run({"ingest-other", "--dir", "none", "--kind", "yara"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_THAT(missing.err,
              HasSubstr("Error: cannot read the rule folder none: No such file or directory\n"));
  // Root is not stopped by folder permissions, so the locked case runs only for other users.
  if (::geteuid() != 0) {
    box.write_file("locked/a.yar", "rule locked {}\n");
    std::filesystem::permissions(box.work_dir() / "locked", std::filesystem::perms::none);
    const auto locked = box.run({"ingest-other", "--dir", "locked", "--kind", "yara"});
    // Permissions are restored right after the run, before any check, so a failed check cannot
    // leave an unreadable folder behind.
    std::filesystem::permissions(box.work_dir() / "locked", std::filesystem::perms::owner_all);
    EXPECT_EQ(locked.status, 1);
    EXPECT_THAT(locked.err,
                HasSubstr("Error: cannot read the rule folder locked: Permission denied\n"));
  }

  const auto extracted = box.run({"extract-iocs-from-rules"});
  ASSERT_EQ(extracted.status, 0) << extracted.err;
  // The three indicators are the url, its domain evil.example, and the ip.
  EXPECT_EQ(extracted.out, "[+] Extracted 3 IOCs from rules\n");
  EXPECT_THAT(box.query_texts("SELECT type || ' ' || value FROM iocs ORDER BY 1"),
              ElementsAre("domain evil.example", "ip 8.8.4.4", "url http://evil.example/x"));
  // Each first_seen_at must have the form YYYY-MM-DD HH:MM:SS.
  EXPECT_EQ(box.query_int(
                "SELECT count(*) FROM iocs WHERE first_seen_at GLOB "
                "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'"),
            3);
  // A second extraction finds nothing new to store.
  EXPECT_EQ(box.run({"extract-iocs-from-rules"}).out, "[+] Extracted 0 IOCs from rules\n");
}

}  // namespace
}  // namespace zelvo
