// The STIX 2.1 bundle export: the value rules, the source rows, the objects
// field by field, the file, and validity against the OASIS schemas.

#include "publish/exports/stix_export.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>
#include <set>

#include "common/db/schema.hpp"
#include "publish/exports/stix_vocabulary.hpp"
#include "support/golden.hpp"
#include "support/sandbox.hpp"
#include "support/stix_schema.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::publish {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;

// The 678 microseconds lie below millisecond precision. stix_timestamp drops them and writes
// .345Z.
const UtcTime kNow = std::chrono::sys_days{std::chrono::year{2024} / 5 / 15} +
                     std::chrono::hours(12) + std::chrono::milliseconds(345) +
                     std::chrono::microseconds(678);

// "00000000-0000-4000-8000-00000000000N" for N = 1, 2, ...
std::function<std::string()> counting_uuids() {
  // The counter is captured by value in a mutable lambda, so each returned function counts on its
  // own from 1. {:012} zero-pads to twelve digits.
  return [n = 0]() mutable { return fmt::format("00000000-0000-4000-8000-{:012}", ++n); };
}

// vt_score is derived as hits times five, capped at 100: 3 hits give 15, and 50 hits give 100.
// ingested_at and created start empty.
StixSourceRow row(std::string type, std::string value, std::int64_t hits,
                  std::optional<std::string> first_seen = std::nullopt,
                  std::optional<std::string> enriched_at = std::nullopt) {
  return {.value = std::move(value),
          .type = std::move(type),
          .vt_hits = hits,
          .vt_score = std::min<std::int64_t>(hits * 5, 100),
          .first_seen = std::move(first_seen),
          .ingested_at = std::nullopt,
          .enriched_at = std::move(enriched_at),
          .created = std::nullopt};
}

// One row of every type the export knows, and one it does not.
std::vector<StixSourceRow> rows_of_every_type() {
  // Its first-seen text cannot be read as a time, so its created time comes from ingested_at.
  StixSourceRow stored_only = row("domain", "evil.example", 10, "last week");
  stored_only.ingested_at = "2024-05-03 04:05:06";
  // The bundle keeps this row order, and the indexes used below rely on it. The asn row, last, is
  // the type the export drops.
  return {row("ip", "185.220.101.5", 3, "2024-05-01T10:00:00+00:00", "2024-05-12T08:00:00Z"),
          row("ip", "2001:db8::1", 5),
          stored_only,
          row("url", "http://evil.example/a'b\\c", 20),
          row("email", "o'brien@evil.example", 4),
          row("md5", "D41D8CD98F00B204E9800998ECF8427E", 9),
          row("sha1", "da39a3ee5e6b4b0d3255bfef95601890afd80709", 19),
          row("sha256", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855", 100),
          row("cve", "cve-2024-3400", 3, "2024-04-12 00:00:00"),
          row("cve", "CVE-24-1", 3),
          row("asn", "AS13335", 50)};
}

// A backslash and an apostrophe each get a backslash in front. Backslash-apostrophe therefore
// becomes two backslashes, a backslash and an apostrophe.
TEST(StixValues, EscapingDescriptionConfidenceAndTimestamps) {
  EXPECT_EQ(escape_stix_value("plain"), "plain");
  EXPECT_EQ(escape_stix_value("a'b"), "a\\'b");
  EXPECT_EQ(escape_stix_value("a\\b"), "a\\\\b");
  EXPECT_EQ(escape_stix_value("\\'"), "\\\\\\'");

  // Present parts are joined with " | ". With neither part present the description is empty.
  EXPECT_EQ(indicator_description(25, 5), "VT score: 25 | VT hits: 5");
  EXPECT_EQ(indicator_description(std::nullopt, 5), "VT hits: 5");
  EXPECT_EQ(indicator_description(25, std::nullopt), "VT score: 25");
  EXPECT_EQ(indicator_description(std::nullopt, std::nullopt), "");

  // At the tested points, hits below 5 give 30, 5 to 9 give 60, 10 to 19 give 80, and 20 or more
  // give 100.
  const std::vector<std::pair<std::int64_t, int>> ladder = {
      {2, 30}, {3, 30}, {4, 30}, {5, 60}, {9, 60}, {10, 80}, {19, 80}, {20, 100}, {500, 100}};
  for (const auto& [hits, confidence] : ladder) EXPECT_EQ(stix_confidence(hits), confidence);

  const auto day = std::chrono::sys_days{std::chrono::year{2024} / 5 / 1};
  EXPECT_EQ(stix_timestamp(day), "2024-05-01T00:00:00.000Z");
  EXPECT_EQ(stix_timestamp(kNow), "2024-05-15T12:00:00.345Z");
  // One millisecond before midnight prints as .999 on the previous day, so the rounding goes down.
  EXPECT_EQ(stix_timestamp(day - std::chrono::milliseconds(1)), "2024-04-30T23:59:59.999Z");
}

// Spellings of one value show one value and make one id.
TEST(StixValues, SpellingsOfOneValueShowOneValue) {
  // CVE ids are upper-cased, digests lower-cased and IPv6 addresses compressed to lower case. Both
  // spellings must also give the same object id.
  const std::vector<std::array<std::string, 4>> spellings = {
      // type, one spelling, another, the value shown
      {"cve", "cve-2024-1234", "CVE-2024-1234", "CVE-2024-1234"},
      {"md5", "D41D8CD98F00B204E9800998ECF8427E", "d41d8cd98f00b204e9800998ecf8427e",
       "d41d8cd98f00b204e9800998ecf8427e"},
      {"sha256", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"ip", "2001:DB8:0:0::1", "2001:db8::1", "2001:db8::1"},
      {"ip", "2001:0db8:0000:0000:0000:0000:0000:0001", "2001:db8::1", "2001:db8::1"}};
  for (const auto& [type, one, other, shown] : spellings) {
    EXPECT_EQ(stix_shown_value(type, one), shown) << one;
    EXPECT_EQ(stix_shown_value(type, other), shown) << other;
    EXPECT_EQ(stix_object_id(type, one), stix_object_id(type, other)) << one;
  }
  // Values without other spellings stay as stored.
  EXPECT_EQ(stix_shown_value("domain", "Evil.Example"), "Evil.Example");
  EXPECT_EQ(stix_shown_value("ip", "203.0.113.7"), "203.0.113.7");
  EXPECT_EQ(stix_shown_value("ip", "not:an:address"), "not:an:address");
}

TEST(StixValues, StoredTimesInEveryFormTheyArrive) {
  // at(h) is 2018-12-16 at h:30:52.
  const auto at = [](int h) {
    return std::chrono::sys_days{std::chrono::year{2018} / 12 / 16} + std::chrono::hours(h) +
           std::chrono::minutes(30) + std::chrono::seconds(52);
  };
  // A trailing " UTC" and the bare space form are both read as UTC. A +02:00 offset is subtracted,
  // so 13:30 gives 11:30.
  EXPECT_EQ(read_stored_time("2018-12-16 11:30:52 UTC"), at(11));  // URLhaus
  EXPECT_EQ(read_stored_time("2018-12-16 11:30:52"), at(11));
  EXPECT_EQ(read_stored_time("2018-12-16T13:30:52+02:00"), at(11));
  // Other zone names are not read. An absent input gives an absent result.
  EXPECT_EQ(read_stored_time("2018-12-16 11:30:52 CET"), std::nullopt);
  EXPECT_EQ(read_stored_time(std::nullopt), std::nullopt);
}

// An enrichment time written with SQLite's sub-second fraction moves the
// object's "modified", as one in whole seconds does.
TEST(StixValues, AnEnrichmentTimeWithAFractionOfASecondIsRead) {
  const auto enriched = read_stored_time("2030-01-01 00:00:00.500");
  ASSERT_TRUE(enriched.has_value());
  // created comes from the first argument and modified from the enrichment time, which keeps its
  // .500 fraction.
  const StixTimes times = stix_times(read_stored_time("2029-12-31 08:00:00"), enriched);
  EXPECT_EQ(times.created, "2029-12-31T08:00:00.000Z");
  EXPECT_EQ(times.modified, "2030-01-01T00:00:00.500Z");
}

TEST(StixBundle, ObjectsFieldByField) {
  // The bundle id takes the counter's first UUID, while object ids are derived from type and
  // value.
  const auto bundle =
      nlohmann::json::parse(stix_bundle_text(rows_of_every_type(), counting_uuids()));
  EXPECT_EQ(bundle["type"], "bundle");
  EXPECT_EQ(bundle["id"], "bundle--00000000-0000-4000-8000-000000000001");
  const auto& objects = bundle["objects"];
  // Eleven rows give ten objects.
  ASSERT_EQ(objects.size(), 10u);  // the asn row is dropped

  const auto& ipv4 = objects[0];
  EXPECT_EQ(ipv4["type"], "indicator");
  EXPECT_EQ(ipv4["spec_version"], "2.1");
  // Made from type and value in the project's namespace: the same on every
  // machine and in every release.
  EXPECT_EQ(ipv4["id"], "indicator--a01a2c96-36c9-50c1-a259-8dc0a6e30679");
  EXPECT_EQ(ipv4["pattern"], "[ipv4-addr:value = '185.220.101.5']");
  EXPECT_EQ(ipv4["pattern_type"], "stix");
  EXPECT_EQ(ipv4["name"], "IOC ip: 185.220.101.5");
  EXPECT_EQ(ipv4["labels"], nlohmann::json::array({"malicious-activity"}));
  // 3 hits rank 30, and the score of 15 is 3 times 5.
  EXPECT_EQ(ipv4["confidence"], 30);
  EXPECT_EQ(ipv4["description"], "VT score: 15 | VT hits: 3");
  // created and valid_from come from first_seen, and modified from enriched_at. The value goes
  // into x_zelvo_first_seen, and the standard first_seen member is absent.
  EXPECT_EQ(ipv4["created"], "2024-05-01T10:00:00.000Z");
  EXPECT_EQ(ipv4["valid_from"], "2024-05-01T10:00:00.000Z");
  EXPECT_EQ(ipv4["modified"], "2024-05-12T08:00:00.000Z");
  EXPECT_EQ(ipv4["x_zelvo_first_seen"], "2024-05-01T10:00:00.000Z");
  EXPECT_FALSE(ipv4.contains("first_seen"));

  // No time known at all: the epoch, the same on every export.
  EXPECT_EQ(objects[1]["pattern"], "[ipv6-addr:value = '2001:db8::1']");
  EXPECT_FALSE(objects[1].contains("x_zelvo_first_seen"));
  // Without any time, created and modified are the epoch.
  EXPECT_EQ(objects[1]["created"], "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(objects[1]["modified"], "1970-01-01T00:00:00.000Z");
  // A first-seen text that is no time: left out, created when stored.
  EXPECT_EQ(objects[2]["pattern"], "[domain-name:value = 'evil.example']");
  EXPECT_FALSE(objects[2].contains("x_zelvo_first_seen"));
  // The SQLite-style space form of ingested_at is read as UTC.
  EXPECT_EQ(objects[2]["created"], "2024-05-03T04:05:06.000Z");
  // Domains carry an extra c2 label.
  EXPECT_EQ(objects[2]["labels"], nlohmann::json::array({"malicious-activity", "c2"}));
  // The pattern carries the escaped value, while the name at 503 shows it raw.
  EXPECT_EQ(objects[3]["pattern"], "[url:value = 'http://evil.example/a\\'b\\\\c']");
  EXPECT_EQ(objects[3]["name"], "IOC url: http://evil.example/a'b\\c");
  // 20 hits reach confidence 100.
  EXPECT_EQ(objects[3]["confidence"], 100);
  EXPECT_EQ(objects[4]["pattern"], "[email-addr:value = 'o\\'brien@evil.example']");
  EXPECT_EQ(objects[4]["labels"], nlohmann::json::array({"phishing"}));
  // The upper-case MD5 comes out lower-cased in both pattern and name. The hash names MD5, SHA-1
  // and SHA-256 are quoted inside the pattern.
  EXPECT_EQ(objects[5]["pattern"], "[file:hashes.'MD5' = 'd41d8cd98f00b204e9800998ecf8427e']");
  EXPECT_EQ(objects[5]["name"], "IOC md5: d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(objects[5]["labels"], nlohmann::json::array({"malware"}));
  EXPECT_EQ(objects[6]["pattern"],
            "[file:hashes.'SHA-1' = 'da39a3ee5e6b4b0d3255bfef95601890afd80709']");
  EXPECT_EQ(objects[7]["pattern"],
            "[file:hashes.'SHA-256' = "
            "'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855']");

  // A CVE becomes a vulnerability: its name is upper-cased from cve-2024-3400, and it has no
  // pattern or valid_from. Its first-seen text "2024-04-12 00:00:00" is read as UTC.
  const auto& cve = objects[8];
  EXPECT_EQ(cve["type"], "vulnerability");
  EXPECT_EQ(cve["id"], "vulnerability--cd77d474-64fa-5860-a861-c94a03cec211");
  EXPECT_EQ(cve["name"], "CVE-2024-3400");
  EXPECT_EQ(cve["external_references"],
            nlohmann::json::parse(R"([{"source_name": "cve", "external_id": "CVE-2024-3400"}])"));
  EXPECT_EQ(cve["labels"], nlohmann::json::array({"vulnerability"}));
  EXPECT_EQ(cve["x_zelvo_first_seen"], "2024-04-12T00:00:00.000Z");
  EXPECT_FALSE(cve.contains("pattern"));
  EXPECT_FALSE(cve.contains("valid_from"));
  // An identifier STIX's "cve" references would refuse gets none.
  EXPECT_FALSE(objects[9].contains("external_references"));
  // No two of the ten objects share an id.
  std::set<std::string> ids;
  for (const auto& object : objects) ids.insert(object["id"].get<std::string>());
  EXPECT_EQ(ids.size(), objects.size());
  // A CVE id in any case names the same vulnerability.
  const auto upper = nlohmann::json::parse(
      stix_bundle_text({row("cve", "CVE-2024-3400", 3)}, counting_uuids()))["objects"][0];
  EXPECT_EQ(upper["id"], cve["id"]);
}

// The golden file fixes the exact text. Re-dumping with two-space indent must reproduce it, so
// there is no final line break. ordered_json keeps the written member order, so the check at 545
// tests the file's own order.
TEST(StixBundle, PrettyTwoSpaceTextWithSortedMembersAndNoFinalLineBreak) {
  const std::string text = stix_bundle_text(rows_of_every_type(), counting_uuids());
  testing::expect_golden(text, "publish/stix_bundle.json");
  // The same text a dump of the whole document would give.
  EXPECT_EQ(nlohmann::ordered_json::parse(text).dump(2), text);
  const auto first = nlohmann::ordered_json::parse(text)["objects"][0];
  std::vector<std::string> names;
  for (const auto& [name, value] : first.items()) names.push_back(name);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

TEST(StixBundle, WithoutObjectsLeavesTheListOut) {
  // Only the dropped asn row means no objects. The "objects" member is then left out entirely,
  // since an empty list is refused (see 685).
  EXPECT_EQ(stix_bundle_text({row("asn", "AS1", 9)}, counting_uuids()),
            "{\n  \"type\": \"bundle\",\n  \"id\": "
            "\"bundle--00000000-0000-4000-8000-000000000001\"\n}");
}

class StixExport : public ::testing::Test {
 protected:
  StixExport() : conn_(db::Connection::open(folder_ / "ti.db")) {
    db::ensure_schema(conn_);
    conn_.exec(R"sql(
      INSERT INTO items(id, source, source_url, item_url) VALUES
        (1, 's', 'u', 'https://a.example/1'), (2, 's', 'u', 'https://a.example/2');
      INSERT INTO iocs(id, item_id, type, value, first_seen_at) VALUES
        (1, 1, 'ip', '10.0.0.1', '2024-05-01T00:00:00+00:00'),
        (2, 1, 'ip', '10.0.0.2', NULL),
        (3, 1, 'domain', 'two-hits.example', NULL),
        (4, 2, 'ip', '10.0.0.1', '2024-05-02T00:00:00+00:00'),
        (5, 2, 'url', 'http://no-enrichment.example/', NULL),
        (6, 2, 'md5', 'd41d8cd98f00b204e9800998ecf8427e', '2024-05-03T00:00:00+00:00');
      INSERT INTO ioc_enrichment(ioc, ioc_type, vt_score, vt_hits, first_seen, enriched_at) VALUES
        ('10.0.0.1', 'ip', 15, 3, NULL, '2024-05-20 00:00:00'),
        ('10.0.0.2', 'ip', NULL, 4, '2023-12-31T00:00:00+00:00', NULL),
        ('two-hits.example', 'domain', 10, 2, NULL, NULL),
        ('d41d8cd98f00b204e9800998ecf8427e', 'md5', 100, 40, NULL, NULL);
    )sql");
  }

  testing::TempFolder folder_;
  db::Connection conn_;
};

TEST_F(StixExport, SourceRowsAreTheNewestValuesWithMoreThanTwoHits) {
  // The domain with 2 hits and the unenriched url are left out. The order follows falling iocs row
  // id: 6, 4, 2.
  const auto rows = read_stix_source_rows(conn_, kStixExportLimit);
  std::vector<std::string> seen;
  for (const auto& r : rows) {
    // -1 and "-" mark absent hits and first-seen values.
    seen.push_back(fmt::format("{} {} {} {}", r.type, r.value, r.vt_hits.value_or(-1),
                               r.first_seen.value_or("-")));
  }
  // 10.0.0.1, stored for two items, comes once: at its newest row, first
  // seen when its first row was.
  EXPECT_THAT(seen, ElementsAre("md5 d41d8cd98f00b204e9800998ecf8427e 40 2024-05-03T00:00:00+00:00",
                                "ip 10.0.0.1 3 2024-05-01T00:00:00+00:00",
                                "ip 10.0.0.2 4 2023-12-31T00:00:00+00:00"));
  EXPECT_FALSE(rows[0].vt_score == std::nullopt);
  EXPECT_EQ(rows[1].enriched_at, "2024-05-20 00:00:00");
  EXPECT_EQ(rows[2].vt_score, std::nullopt);
  // The limit caps the number of rows.
  EXPECT_EQ(read_stix_source_rows(conn_, 2).size(), 2u);
}

// Two spellings of a CVE, a digest and an IPv6 address are one object each,
// at the newest row of any spelling, created when the value was first seen,
// whichever spelling that was. URLhaus's time form counts.
TEST_F(StixExport, SpellingsOfOneValueAreOneObject) {
  // Every spelling has its own enrichment row with 5 hits, so each passes the hit filter.
  conn_.exec(R"sql(
    INSERT INTO iocs(id, item_id, type, value, first_seen_at) VALUES
      (20, 1, 'cve', 'cve-2024-1234', '2024-03-01T00:00:00+00:00'),
      (21, 2, 'cve', 'CVE-2024-1234', '2024-04-01T00:00:00+00:00'),
      (22, 1, 'sha1', 'DA39A3EE5E6B4B0D3255BFEF95601890AFD80709', NULL),
      (23, 2, 'sha1', 'da39a3ee5e6b4b0d3255bfef95601890afd80709', NULL),
      (24, 1, 'ip', '2001:DB8:0:0::1', NULL),
      (25, 2, 'ip', '2001:db8::1', NULL);
    INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits, first_seen, enriched_at) VALUES
      ('cve-2024-1234', 'cve', 5, NULL, '2024-05-01T00:00:00+00:00'),
      ('CVE-2024-1234', 'cve', 5, NULL, '2024-05-01T00:00:00+00:00'),
      ('DA39A3EE5E6B4B0D3255BFEF95601890AFD80709', 'sha1', 5, '2018-12-16 11:30:52 UTC', NULL),
      ('da39a3ee5e6b4b0d3255bfef95601890afd80709', 'sha1', 5, NULL, NULL),
      ('2001:DB8:0:0::1', 'ip', 5, NULL, NULL),
      ('2001:db8::1', 'ip', 5, NULL, NULL);
  )sql");
  const auto bundle = nlohmann::json::parse(
      stix_bundle_text(read_stix_source_rows(conn_, kStixExportLimit), counting_uuids()));
  std::vector<std::string> seen;
  for (const auto& object : bundle["objects"]) {
    seen.push_back(fmt::format("{} {}", object["name"].get<std::string>(),
                               object["created"].get<std::string>()));
  }
  // The IPv6 pair has no time, so it gets the epoch. The sha1 takes the URLhaus-form time found on
  // its upper-case spelling. The CVE takes 03-01 from row 20, though row 21 is newer.
  EXPECT_THAT(seen, ::testing::IsSupersetOf({"IOC ip: 2001:db8::1 1970-01-01T00:00:00.000Z",
                                             "IOC sha1: da39a3ee5e6b4b0d3255bfef95601890afd80709 "
                                             "2018-12-16T11:30:52.000Z",
                                             "CVE-2024-1234 2024-03-01T00:00:00.000Z"}));
  std::set<std::string> ids;
  for (const auto& object : bundle["objects"]) ids.insert(object["id"].get<std::string>());
  EXPECT_EQ(ids.size(), bundle["objects"].size());
  EXPECT_EQ(ids.size(), 6u);  // the three above and the seed's three
}

TEST_F(StixExport, WritesAValidBundleIntoANewFolderAndReplacesIt) {
  // Neither exports nor deep exists yet; the export creates both.
  const auto path = folder_ / "exports" / "deep" / "iocs_stix.json";
  export_stix_bundle(conn_, path);
  const std::string first = test::read_text_file(path);
  const auto bundle = nlohmann::json::parse(first);
  ASSERT_EQ(bundle["objects"].size(), 3u);
  // The bundle id is a random version-4 UUID in lower-case hex.
  EXPECT_THAT(bundle["id"].get<std::string>(),
              MatchesRegex("bundle--[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                           "[0-9a-f]{12}"));
  EXPECT_NE(first.back(), '\n');

  // A second export names every object as the first did, with the same
  // times; only the bundle, a wrapper for one transfer, is new.
  export_stix_bundle(conn_, path);
  const auto again = nlohmann::json::parse(test::read_text_file(path));
  EXPECT_NE(bundle["id"], again["id"]);
  EXPECT_EQ(bundle["objects"], again["objects"]);
  EXPECT_EQ(bundle["objects"][1]["created"], "2024-05-01T00:00:00.000Z");
  EXPECT_EQ(bundle["objects"][1]["modified"], "2024-05-20T00:00:00.000Z");

  // Status 0 means every listed file passed. The checker's output is shown only on failure.
  const auto check = test::check_stix_bundles({path});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

TEST_F(StixExport, EveryKindOfObjectAndTheEmptyBundlePassTheSchemas) {
  const auto full =
      folder_.write("full.json", stix_bundle_text(rows_of_every_type(), counting_uuids()));
  // An empty row list passes because "objects" is then omitted.
  const auto empty = folder_.write("empty.json", stix_bundle_text({}, counting_uuids()));
  const auto check = test::check_stix_bundles({full, empty});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

// A status of 1 means refusal. The output lists the file name and member path of each problem
// found.
TEST_F(StixExport, TheCheckerRefusesWhatStixForbids) {
  // The forms the export avoids: a null member, a numeric offset, an empty
  // object list.
  const auto bad = folder_.write(
      "bad.json",
      R"({"type": "bundle", "id": "bundle--00000000-0000-4000-8000-000000000001", "objects": [{
        "type": "indicator", "spec_version": "2.1",
        "id": "indicator--00000000-0000-4000-8000-000000000002",
        "created": "2024-05-15T12:00:00+00:00", "modified": "2024-05-15T12:00:00.345Z",
        "valid_from": "2024-05-15T12:00:00.345Z", "pattern": "[ipv4-addr:value = '1.2.3.4']",
        "pattern_type": "stix", "first_seen": null}]})");
  const auto empty = folder_.write(
      "empty.json", R"({"type": "bundle", "id": "bundle--00000000-0000-4000-8000-000000000001",
                        "objects": []})");
  const auto check = test::check_stix_bundles({bad, empty});
  EXPECT_EQ(check.status, 1) << check.err;
  EXPECT_THAT(check.out, ::testing::HasSubstr("bad.json: objects/0/created"));
  EXPECT_THAT(check.out, ::testing::HasSubstr("bad.json: objects/0/first_seen"));
  EXPECT_THAT(check.out, ::testing::HasSubstr("empty.json: objects"));
}

TEST_F(StixExport, FailuresLeaveTheEarlierFile) {
  // The parent "file" is a regular file, so the bundle cannot be written below it and a
  // filesystem_error is thrown.
  const auto blocked = folder_.write("file", "x") / "iocs_stix.json";
  EXPECT_THROW(export_stix_bundle(conn_, blocked), std::filesystem::filesystem_error);
  const auto path = folder_.write("out/iocs_stix.json", "earlier");
  // Without ioc_enrichment the source query fails with db::Error, and the earlier file keeps its
  // text.
  conn_.exec("DROP TABLE ioc_enrichment");
  EXPECT_THROW(export_stix_bundle(conn_, path), db::Error);
  EXPECT_EQ(test::read_text_file(path), "earlier");
}

}  // namespace
}  // namespace zelvo::publish
