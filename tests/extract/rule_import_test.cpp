/*
 * Tests three things: the scan of rule text for indicators, the import of a folder of rule files
 * as artifacts under one holder item, and the extraction of IOCs from stored artifacts. The
 * RuleFolder fixture shares a fresh database, a temporary rule folder, captured standard output
 * and a SkipReporter that writes to errors with a "[!] " prefix.
 */
#include "extract/rule_import.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "extract/item_database.hpp"
#include "support/captured_lines.hpp"
#include "support/db_queries.hpp"

namespace zelvo::extract {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Turns each hit into "type value" so that the matchers compare plain strings.
std::vector<std::string> described(const std::vector<ScannedIoc>& iocs) {
  std::vector<std::string> lines;
  for (const ScannedIoc& ioc : iocs)
    lines.push_back(std::string(ioc_type_name(ioc.type)) + " " + ioc.value);
  return lines;
}

// The expected order groups hits by type (domain, ip, url, md5, sha1, email, cve) and sorts within
// each type, so "CVE-2020-123" comes before "CVE-2021-44228". A repeat in another case is dropped
// and keeps its first spelling, though e-mail addresses come out in lower case.
TEST(RuleTextIocs, FindsEveryKindSortedAndOncePerTypeIgnoringCase) {
  const std::string rule =
      "title: Evil.Example lookups\n"
      "query: \"evil.example\" OR EVIL.EXAMPLE OR drop.exe\n"
      "url: http://10.1.2.300/get?q=1 and https://Evil.example/a\n"
      "mail: Admin@Evil.Example, hash d41d8cd98f00b204e9800998ecf8427e\n"
      "sha1 DA39A3EE5E6B4B0D3255BFEF95601890AFD80709 cve-2021-44228 CVE-2020-123\n";
  EXPECT_THAT(described(scan_rule_text_iocs(rule)),
              ElementsAre("domain drop.exe", "domain Evil.Example", "ip 10.1.2.300",
                          "url http://10.1.2.300/get?q=1", "url https://Evil.example/a",
                          "md5 d41d8cd98f00b204e9800998ecf8427e",
                          "sha1 DA39A3EE5E6B4B0D3255BFEF95601890AFD80709",
                          "email admin@evil.example", "cve CVE-2020-123", "cve CVE-2021-44228"));
  EXPECT_THAT(scan_rule_text_iocs("condition: all of them"), IsEmpty());
}

class RuleFolder : public ::testing::Test {
 protected:
  // out is cleared first, so each call's summary line is checked on its own.
  std::uint64_t import(const std::filesystem::path& folder, std::string_view kind = "yara") {
    out.clear();
    return import_rule_dir(db.conn, folder, kind, kNow, skips, out);
  }
  std::vector<std::string> artifacts() {
    return zelvo::testing::query_texts(
        db.conn,
        "SELECT kind || ' ' || name || ' ' || content FROM artifacts ORDER BY name, content");
  }

  // A fixed clock makes the stored first_seen_at text predictable.
  static inline const UtcTime kNow = UtcTime(std::chrono::seconds(1'735'689'600));  // 2025-01-01
  testing::ItemDatabase db;
  zelvo::testing::TempFolder rules;
  test::CapturedLines out;
  std::ostringstream errors;
  SkipReporter skips{errors, "[!] "};
};

// copy.yar repeats a.yar's content, and the two symlinks lead to files already seen, so only two
// artifacts are stored, each named by its bare file name. Importing again adds nothing.
TEST_F(RuleFolder, StoresFilesAtAnyDepthOnceUnderOneHolder) {
  rules.write("a.yar", "rule a {}");
  rules.write("sub/deeper/a.yar", "rule other {}");
  rules.write("sub/copy.yar", "rule a {}");
  std::filesystem::create_directory_symlink(rules / "sub", rules / "linked");
  std::filesystem::create_symlink(rules / "a.yar", rules / "link.yar");

  EXPECT_EQ(import(rules.path()), 2U);
  EXPECT_EQ(out.str(), "[+] Ingested 2 yara rules from " + rules.path().string() + "\n");
  EXPECT_EQ(artifacts().size(), 2U);
  EXPECT_THAT(artifacts(), ::testing::Contains("yara a.yar rule other {}"));
  EXPECT_EQ(import(rules.path()), 0U);
  // A path to a single file is accepted, and the same content under kind sigma counts as new.
  EXPECT_EQ(import(rules / "sub/deeper/a.yar", "sigma"), 1U);
  EXPECT_THAT(zelvo::testing::query_texts(
                  db.conn, "SELECT source || '|' || title || '|' || first_seen_at FROM items"),
              ElementsAre("local-rule-import|Local Rule Imports|2025-01-01 00:00:00"));
}

// A file that is not UTF-8 is reported through skips while the other files are still stored. A
// missing folder throws with the system's error text, and no summary line is printed.
TEST_F(RuleFolder, SkipsTextThatIsNotUtf8AndFailsOnAMissingFolder) {
  rules.write("b.bin", std::string("\xff\xfe\x00 image", 9));
  rules.write("c.yar", "rule c {}");
  EXPECT_EQ(import(rules.path()), 1U);
  EXPECT_THAT(errors.str(), ::testing::HasSubstr("[!] skipped "));
  EXPECT_THAT(errors.str(), ::testing::HasSubstr("b.bin: not valid UTF-8 text"));
  try {
    import(rules / "none");
    ADD_FAILURE() << "a missing folder was imported";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(
        std::string(error.what()),
        "cannot read the rule folder " + (rules / "none").string() + ": No such file or directory");
  }
  EXPECT_EQ(out.str(), "");
}

// The artifacts are written directly. Kind "YARA" in capitals yields nothing, so only the sigma
// address is extracted, with ingested_at left NULL.
TEST_F(RuleFolder, IocsFromKnownKindsOnlyAndOnce) {
  const auto item = db.add_item({.item_url = "https://a.test/rules"});
  db.conn.prepare("INSERT INTO artifacts(item_id, kind, name, content) VALUES (?1, ?2, 'r', ?3)")
      .bind_all(item, "sigma", "dst: 198.51.100.7")
      .run();
  db.conn.prepare("INSERT INTO artifacts(item_id, kind, name, content) VALUES (?1, ?2, 'r', ?3)")
      .bind_all(item, "YARA", "evil.example")
      .run();
  EXPECT_EQ(extract_iocs_from_rules(db.conn, kNow, out), 1U);
  EXPECT_EQ(out.str(), "[+] Extracted 1 IOCs from rules\n");
  EXPECT_THAT(
      zelvo::testing::query_texts(db.conn,
                                  "SELECT type || ' ' || value || ' ' || first_seen_at || ' ' || "
                                  "IFNULL(ingested_at, 'none') FROM iocs"),
      ElementsAre("ip 198.51.100.7 2025-01-01 00:00:00 none"));
  // The second run finds nothing new but still prints its summary with 0.
  out.clear();
  EXPECT_EQ(extract_iocs_from_rules(db.conn, kNow, out), 0U);
  EXPECT_EQ(out.str(), "[+] Extracted 0 IOCs from rules\n");
}

}  // namespace
}  // namespace zelvo::extract
