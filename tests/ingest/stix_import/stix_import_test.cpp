// The offline STIX bundle import: reading, observables, holder, tags, one transaction.

#include "ingest/stix_import/stix_import.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "common/db/schema.hpp"
#include "ingest/stix_import/detail/indicator_pattern.hpp"
#include "ingest/stix_import/detail/stix_bundle.hpp"
#include "support/db_queries.hpp"
#include "support/error_capture.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::ingest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::query_int;
using testing::query_texts;

// The single import time for every call: the item's published_at and each indicator's first-seen
// and ingested times all come from it, which is why one distinct pair is expected across the iocs
// table.
constexpr const char* kNow = "2024-05-01T10:00:00+00:00";
// The hash values only need the right length: 64, 40 and 32 characters. The pattern cases show
// that a length one short yields nothing. The upper-case SHA-1 value is expected back exactly as
// written.
const std::string kSha256(64, 'a');
const std::string kSha1(40, 'B');
const std::string kMd5(32, 'c');

// A bundle with indicators of several pattern forms and one of each tagged type.
std::string full_bundle() {
  // Traced counts: five objects of type "indicator" count as seen, including the one without a
  // pattern; "Indicator" in other case does not count. Their patterns give eight observables. The
  // "cve-" vulnerability adds a ninth iocs row that is not counted as inserted. Eight distinct
  // tags remain after trimming names and dropping the blank malware name, the repeated Mimikatz,
  // the lower-case technique id, the capec reference and the repeated T1059. The report object and
  // the non-object entries leave nothing.
  return R"({"type": "bundle", "id": "bundle--1f2e", "objects": [
    {"type": "indicator", "pattern": "[ipv4-addr:value = '203.0.113.7'] OR [domain-name:value='evil.example']"},
    {"type": "indicator", "pattern": "[url:value = 'https://evil.example/x'] AND [file:hashes.'SHA-256' = ')" +
         kSha256 + R"(']"},
    {"type": "indicator", "pattern": "[file:hashes.SHA1 = ')" +
         kSha1 + R"('] OR [file:hashes.\"MD5\" = ')" + kMd5 + R"(']"},
    {"type": "indicator", "pattern": "[ipv6-addr:value = '::1'] OR [email-addr:value = 'a@b.example']"},
    {"type": "indicator"},
    {"type": "vulnerability", "name": "cve-2024-0001"},
    {"type": "vulnerability", "name": " CVE-2024-0002"},
    {"type": "malware", "name": " Emotet "},
    {"type": "malware", "name": "  "},
    {"type": "tool", "name": ""},
    {"type": "tool", "name": "Mimikatz"},
    {"type": "tool", "name": "Mimikatz"},
    {"type": "campaign", "name": "Night Owl"},
    {"type": "intrusion-set", "name": "APT-X"},
    {"type": "attack-pattern", "external_references": [
       {"source_name": "MITRE-ATTACK", "external_id": "T1059"},
       {"source_name": "mitre-attack", "external_id": "t1003"},
       {"source_name": "capec", "external_id": "T9"}]},
    {"type": "attack-pattern", "external_references": [{"source_name": "mitre-attack", "external_id": "T1059"}]},
    {"type": "Indicator", "pattern": "[ipv4-addr:value = '198.51.100.1']"},
    {"type": "report", "name": "ignored"},
    "not an object", 7, {"type": 3}
  ]})";
}

// Each test gets a fresh database file in its own folder with the schema already made. Imports
// write into that same connection, and the tests query it directly.
class StixImportTest : public ::testing::Test {
 protected:
  // conn_ is built from folder_ in the initializer list. This works only because folder_ is
  // declared before conn_.
  StixImportTest() : conn_(db::Connection::open(folder_ / "zelvo.db")) { db::ensure_schema(conn_); }

  // Every import uses the same source URL and the fixed time. Only the file name and the source
  // label vary between calls.
  StixImportCounts import(std::string_view file, std::string_view source = "STIX Import") {
    return import_stix_bundle(conn_, folder_ / std::string(file), source, "file://local", kNow,
                              skips_);
  }

  std::ostringstream skipped_;
  // The reporter writes skip lines into skipped_, declared just above it so that it exists first.
  // The tests match these lines, including the "[!] " prefix.
  SkipReporter skips_{skipped_, "[!] "};
  std::int64_t rows(std::string_view table) {
    return query_int(conn_, "SELECT count(*) FROM " + std::string(table));
  }

  testing::TempFolder folder_;
  db::Connection conn_;
};

TEST_F(StixImportTest, StoresHolderIndicatorsAndTagsOnce) {
  folder_.write("intel.json", full_bundle());
  const StixImportCounts first = import("intel.json");
  EXPECT_EQ(first.indicators_seen, 5u);
  EXPECT_EQ(first.iocs_inserted, 8u);
  EXPECT_EQ(first.tags_linked, 8u);

  EXPECT_THAT(
      query_texts(conn_,
                  "SELECT source || '|' || source_url || '|' || item_url || '|' || title || "
                  "'|' || IFNULL(author,'NULL') || '|' || published_at || '|' || is_junk || "
                  "'|' || content FROM items"),
      ElementsAre("STIX Import|file://local|stix://bundle/bundle--1f2e|STIX Import: "
                  "intel.json|NULL|2024-05-01T10:00:00+00:00|0|Imported STIX bundle.\n\n"
                  "bundle_id: bundle--1f2e\nfile: " +
                  (folder_ / "intel.json").string() + "\n"));
  // The expected order is grouped by type (ip, domain, url, sha256, sha1, md5, email), not the
  // order inside each pattern. The pattern cases below show the same grouping.
  EXPECT_THAT(query_texts(conn_, "SELECT type || '=' || value FROM iocs ORDER BY id"),
              ElementsAre("ip=203.0.113.7", "domain=evil.example", "url=https://evil.example/x",
                          "sha256=" + kSha256, "sha1=" + kSha1, "md5=" + kMd5, "ip=::1",
                          "email=a@b.example", "cve=cve-2024-0001"));
  // Tag kinds depend on the object type. A CVE name only keeps kind "cve" when it matches as
  // given; the one with a leading space becomes a trimmed custom "vuln:" tag. An empty tool name
  // still makes "custom:tool:".
  EXPECT_THAT(query_texts(conn_, "SELECT kind || ':' || name FROM tags ORDER BY kind, name"),
              ElementsAre("actor:APT-X", "custom:T1059", "custom:campaign:Night Owl",
                          "custom:tool:", "custom:tool:Mimikatz", "custom:vuln:CVE-2024-0002",
                          "cve:cve-2024-0001", "malware:Emotet"));
  EXPECT_EQ(query_int(conn_, "SELECT count(DISTINCT first_seen_at || ingested_at) FROM iocs"), 1);

  // Again, under another source: the same holder, nothing new.
  const StixImportCounts second = import("intel.json", "Other");
  // The fields are item id, indicators seen, indicators inserted and tags linked. A second import
  // of the same bundle id finds the existing item and adds nothing. The item keeps its first
  // source label.
  EXPECT_EQ(second, (StixImportCounts{first.item_id, 5, 0, 0}));
  EXPECT_EQ(query_texts(conn_, "SELECT source FROM items"),
            std::vector<std::string>{"STIX Import"});
  // Nine rows: the eight observables plus the CVE from the first import. None were added by the
  // second.
  EXPECT_EQ(rows("iocs"), 9);
}

// Observables and CVE ids that fail the value check are reported, not stored.
TEST_F(StixImportTest, RefusedValuesAreReportedAndNotStored) {
  folder_.write("hostile.json", R"json({"type": "bundle", "id": "bundle--h", "objects": [
    {"type": "indicator", "pattern": "[ipv4-addr:value = '45.3.3.3\u0000'] OR [ipv4-addr:value = '45.3.3.4']"},
    {"type": "indicator", "pattern": "[url:value = 'https://a.example/x\r\nX-Injected: 1']"},
    {"type": "indicator", "pattern": "[domain-name:value = 'evil\u001b]0;owned\u0007.com']"},
    {"type": "indicator", "pattern": "[domain-name:value = 'exe.\u202etxt.example']"},
    {"type": "vulnerability", "name": "CVE-2024-0003 (the bad one)"}
  ]})json");
  const StixImportCounts counts = import("hostile.json");
  EXPECT_EQ(counts.iocs_inserted, 1u);
  EXPECT_THAT(query_texts(conn_, "SELECT type || '=' || value FROM iocs"),
              ElementsAre("ip=45.3.3.4"));
  EXPECT_EQ(skips_.count("refused indicator value"), 5u) << skipped_.str();
  // In the report line, CR and LF each appear as U+FFFD (EF BF BD). The control characters are not
  // written out raw.
  EXPECT_THAT(skipped_.str(), HasSubstr("[!] skipped url value https://a.example/x\xEF\xBF\xBD"
                                        "\xEF\xBF\xBDX-Injected: 1: control character\n"));
  EXPECT_THAT(skipped_.str(), HasSubstr(": not a valid cve\n"));
}

// A value too long to store is refused by name; the pattern's other values,
// the short one of the same type beside it included, are kept.
TEST_F(StixImportTest, AValueOverAMegabyteIsRefusedAndTheOthersKept) {
  // Exactly 2^20 = 1,048,576 characters after the URL prefix.
  const std::string long_value(std::size_t{1} << 20, 'a');
  // Appended, not "x" + std::string(...): GCC 12 warns of a false overlap
  // (-Wrestrict) in the inlined operator+ at -O3.
  const std::string escaped = std::string("x").append(std::size_t{1} << 20, '\\');
  folder_.write("long.json",
                R"({"type": "bundle", "id": "bundle--long", "objects": [{"type": "indicator", )"
                R"("pattern": "[url:value = 'https://long.example/)" +
                    long_value +
                    R"('] OR [url:value = 'https://short.example/'] OR )"
                    R"([domain-name:value = ')" +
                    escaped + R"('] OR [ipv4-addr:value = '198.51.100.9']"}]})");
  const StixImportCounts counts = import("long.json");
  // The two kept values are the short URL and the IP. The long URL and the domain are refused.
  EXPECT_EQ(counts.iocs_inserted, 2u);
  EXPECT_THAT(query_texts(conn_, "SELECT type || '=' || value FROM iocs ORDER BY id"),
              ElementsAre("ip=198.51.100.9", "url=https://short.example/"));
  // The report may hold a megabyte of value text, so only its first 400 characters go into a
  // failure message.
  EXPECT_EQ(skips_.count("refused indicator value"), 2u) << skipped_.str().substr(0, 400);
  EXPECT_THAT(skipped_.str(), HasSubstr("[!] skipped url value https://long.example/aaa"));
  EXPECT_THAT(skipped_.str(), HasSubstr("[!] skipped domain value x"));
}

// A null id and null objects are accepted as absent: the item is still made, with all counts zero.
// c.json also has no id, and its different path gives it a second item.
TEST_F(StixImportTest, HolderKeyWithoutIdAndEmptyObjects) {
  folder_.write("a b.json", R"({"type":"bundle","id":null,"objects":null})");
  folder_.write("c.json", R"({"type":"bundle"})");
  const auto counts = import("a b.json");
  EXPECT_EQ(counts, (StixImportCounts{counts.item_id, 0, 0, 0}));
  import("c.json");
  // The key of an id-less bundle is "bundle:" followed by the file path. In the path, every
  // character other than a letter, a digit, '-' or ':' becomes '_'. For example, "a b.json" ends
  // in "a_b_json".
  const std::string slug = [&] {
    std::string s = (folder_ / "a b.json").string();
    for (char& c : s) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != ':') c = '_';
    }
    return s;
  }();
  EXPECT_THAT(query_texts(conn_, "SELECT item_url FROM items ORDER BY id").front(),
              "stix://bundle/bundle:" + slug);
  EXPECT_EQ(rows("items"), 2);
}

// "bundle--a.b" and "bundle--a/b" both become "bundle--a_b" in the key, so the second import lands
// on the first item. The title keeps the first file name.
TEST_F(StixImportTest, IdsDifferingOutsideTheSlugShareAHolder) {
  folder_.write("1.json", R"({"type":"bundle","id":"bundle--a.b"})");
  folder_.write("2.json", R"({"type":"bundle","id":"bundle--a/b"})");
  const std::int64_t first = import("1.json").item_id;
  EXPECT_EQ(import("2.json").item_id, first);
  EXPECT_EQ(query_texts(conn_, "SELECT title FROM items"),
            std::vector<std::string>{"STIX Import: 1.json"});
}

// message is matched only against the outermost error. cause may appear anywhere in the chain of
// nested errors.
struct RejectedCase {
  std::string name;
  std::string content;  // empty: no file at all
  std::string message;  // the outermost message
  std::string cause;    // a part of the chain below it
};
// Lets gtest print a case by its name instead of dumping its fields.
void PrintTo(const RejectedCase& c, std::ostream* os) { *os << c.name; }

class RejectedBundle : public StixImportTest, public ::testing::WithParamInterface<RejectedCase> {};

TEST_P(RejectedBundle, EndsWithItsErrorAndLeavesNoRow) {
  const auto& c = GetParam();
  // With empty content no file is written, which is how the MissingFile case gets a missing file.
  if (!c.content.empty()) folder_.write("b.json", c.content);
  const auto chain = testing::chain_of_error([&] { import("b.json"); });
  EXPECT_THAT(chain.front(), HasSubstr(c.message));
  std::string all;
  for (const auto& message : chain) all += message + "\n";
  EXPECT_THAT(all, HasSubstr(c.cause));
  // Every rejected bundle must leave all four tables empty, including bundles whose objects would
  // have been valid. The import stores either everything or nothing.
  EXPECT_EQ(rows("items") + rows("iocs") + rows("tags") + rows("item_tags"), 0);
}

const std::string kIndicator = R"({"type":"indicator","pattern":"[ipv4-addr:value = '1.2.3.4']"})";

// The type check is case-sensitive, and repeated top-level keys are errors. Text after the closing
// brace is refused, but trailing whitespace is accepted (see the reader test below). 100,000
// unclosed brackets must end with the 512-level depth error. Byte 0xFF fails the UTF-8 check while
// the file is read, before any parsing.
INSTANTIATE_TEST_SUITE_P(
    Cases, RejectedBundle,
    ::testing::Values(
        RejectedCase{"TypeInOtherCase", R"({"type":"Bundle","objects":[)" + kIndicator + "]}",
                     "Not a STIX bundle (type != bundle)", "Not a STIX bundle"},
        RejectedCase{"DuplicateObjects",
                     R"({"type":"bundle","objects":[],"objects":[)" + kIndicator + "]}",
                     "parse STIX JSON", "duplicate field `objects`"},
        RejectedCase{"DuplicateType", R"({"type":"bundle","type":"bundle"})", "parse STIX JSON",
                     "duplicate field `type`"},
        RejectedCase{"TrailingText", R"({"type":"bundle","objects":[)" + kIndicator + "]} x",
                     "parse STIX JSON", "parse error"},
        RejectedCase{"MissingType", R"({"objects":[]})", "parse STIX JSON", "missing field `type`"},
        RejectedCase{"NestedWithoutEnd",
                     R"({"type":"bundle","objects":)" + std::string(100'000, '['),
                     "parse STIX JSON", "JSON nests deeper than 512 levels"},
        RejectedCase{"ObjectsNotArray", R"({"type":"bundle","objects":{}})", "parse STIX JSON",
                     "invalid type"},
        RejectedCase{"NumericId", R"({"type":"bundle","id":5})", "parse STIX JSON", "invalid type"},
        RejectedCase{"TopLevelArray", R"([{"type":"bundle"}])", "parse STIX JSON", "invalid type"},
        RejectedCase{"NotUtf8", "{\"type\":\"bundle\",\"id\":\"\xff\"}",
                     "read STIX file: ", "not valid UTF-8"},
        RejectedCase{"MissingFile", "", "read STIX file: ", "cannot read"}),
    [](const auto& info) { return info.param.name; });

// A bundle cut short is named: the reader's error alone does not say which file.
TEST_F(StixImportTest, ACutBundleIsNamed) {
  // The reader's error is wrapped so that the outermost message is exactly the step name plus the
  // full path.
  folder_.write("cut.json", R"({"type":"bundle","objects":[{"type":"indicator")");
  const auto chain = testing::chain_of_error([&] { import("cut.json"); });
  EXPECT_EQ(chain.front(), "parse STIX JSON: " + (folder_ / "cut.json").string());
}

// Repeated keys are refused only at the top level. Here "x" repeats at the top, which is also
// allowed, and "type" repeats inside an object; the bundle still yields its one object. The
// trailing " \r\n\t" is allowed.
TEST(StixBundleReader, KeysRepeatedBelowTheTopLevelAreNoError) {
  const auto bundle = detail::parse_stix_bundle(
      R"({"type":"bundle","x":1,"x":2,"objects":[{"type":"a","type":"indicator"}]} )"
      "\r\n\t");
  EXPECT_EQ(bundle.objects.size(), 1u);
}

// observables holds the (type, value) pairs in the order pattern_observables is expected to return
// them.
struct PatternCase {
  std::string name;
  std::string pattern;
  std::vector<detail::PatternObservable> observables;
};
void PrintTo(const PatternCase& c, std::ostream* os) { *os << c.name; }

class IndicatorPattern : public ::testing::TestWithParam<PatternCase> {};

TEST_P(IndicatorPattern, YieldsItsObservables) {
  EXPECT_EQ(detail::pattern_observables(GetParam().pattern), GetParam().observables);
}

// Object types are matched case-sensitively, and values are kept untrimmed. A bare file:hashes
// path still yields an md5 for the 32-character value. In 'a\' the backslash escapes the closing
// quote, so the string never ends and nothing is returned.
INSTANTIATE_TEST_SUITE_P(
    Cases, IndicatorPattern,
    ::testing::Values(
        PatternCase{"OrJoinsTwo",
                    "[domain-name:value = 'b.example'] OR [ipv4-addr:value='10.0.0.1']",
                    {{"ip", "10.0.0.1"}, {"domain", "b.example"}}},
        PatternCase{"HashNames",
                    "[file:hashes.sha256 = '" + kSha256 + "'] [file:hashes = '" + kMd5 +
                        "'] [file:hashes.'SHA-1' = '" + kSha1 + "']",
                    {{"sha256", kSha256}, {"sha1", kSha1}, {"md5", kMd5}}},
        PatternCase{"WrongLengthHash", "[file:hashes.'SHA-256' = '" + kSha256.substr(1) + "']", {}},
        PatternCase{"CaseSensitiveObjectType", "[IPV4-ADDR:value = '1.2.3.4']", {}},
        PatternCase{"ValueKeptAsWritten", "[url:value = ' HTTP://X ']", {{"url", " HTTP://X "}}},
        PatternCase{
            "EscapedQuoteAndBackslash",
            R"([url:value = 'http://evil.example/a\'b\\c?x=1'] AND [domain-name:value = 'x\\'])",
            {{"domain", "x\\"}, {"url", "http://evil.example/a'b\\c?x=1"}}},
        PatternCase{"LoneBackslashBeforeTheEnd", R"([url:value = 'a\'])", {}},
        PatternCase{"Ipv6", "[ipv6-addr:value = '2001:db8::1']", {{"ip", "2001:db8::1"}}},
        PatternCase{"EmailAddress",
                    "[email-addr:value = 'billing@pay.example'] OR [url:value = 'http://x/']",
                    {{"url", "http://x/"}, {"email", "billing@pay.example"}}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zelvo::ingest
