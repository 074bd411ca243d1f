// ingest-stix, bulk-import-iocs, ioc-add and ioc-import through the built program.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/sandbox.hpp"

namespace zelvo {
namespace {

using ::testing::HasSubstr;

// Each test gets a fresh sandbox with the three config files written before any run. rows counts a
// table through the sandbox's own query helper.
class OfflineImportProgram : public ::testing::Test {
 protected:
  OfflineImportProgram() {
    box.add_config("feeds.yaml", "feeds: []\n");
    box.add_config("sources.yaml", "meta: {}\n");
    box.add_config("attack_map.yaml", "- technique_id: T1\n  technique_name: N\n  phrases: [x]\n");
  }
  std::int64_t rows(std::string_view table) const {
    return box.query_int("SELECT count(*) FROM " + std::string(table));
  }

  test::Sandbox box;
};

// The single indicator's pattern holds two observations joined by OR. The bundle also has a
// vulnerability, a malware and an attack pattern, and the first import inserts the two pattern
// values and links three tags.
TEST_F(OfflineImportProgram, IngestStixStoresTheBundleOnce) {
  box.write_file("b.json", R"({"type":"bundle","id":"bundle--9","objects":[
    {"type":"indicator","pattern":"[ipv4-addr:value = '203.0.113.9'] OR [url:value = 'http://x.example/a']"},
    {"type":"vulnerability","name":"CVE-2024-3094"},
    {"type":"malware","name":"XZ Backdoor"},
    {"type":"attack-pattern","external_references":[{"source_name":"mitre-attack","external_id":"T1195"}]}]})");
  const auto first = box.run({"ingest-stix", "b.json", "--source", "Lab"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out,
            "[+] STIX import OK: item_id=1 indicators_seen=1 iocs_inserted=2 tags_linked=3\n");
  // The item takes its source from --source, its URL from the bundle id and its title from the
  // file name.
  EXPECT_EQ(box.query_texts("SELECT source || ' ' || item_url || ' ' || title FROM items"),
            std::vector<std::string>{"Lab stix://bundle/bundle--9 STIX Import: b.json"});
  // Ordered by value, "203..." comes before "CVE..." and that before "http...", since '2' < 'C' <
  // 'h' in byte order. There are three rows although iocs_inserted=2, because the CVE is stored
  // beside the counted values.
  EXPECT_EQ(
      box.query_texts("SELECT type || '=' || value FROM iocs ORDER BY value"),
      (std::vector<std::string>{"ip=203.0.113.9", "cve=CVE-2024-3094", "url=http://x.example/a"}));
  // Importing the same bundle again, without --source, finds item 1 again and inserts nothing, so
  // the three rows stay.
  const auto again = box.run({"ingest-stix", "b.json"});
  EXPECT_EQ(again.out,
            "[+] STIX import OK: item_id=1 indicators_seen=1 iocs_inserted=0 tags_linked=0\n");
  EXPECT_EQ(rows("iocs"), 3);
}

// Every value is seeded as an indicator, exported to a STIX bundle and imported again. The
// imported rows must match the seeded list exactly.
TEST_F(OfflineImportProgram, AnExportedBundleComesBackUnchanged) {
  // Every kind of value the import reads, with the characters the export
  // escapes inside its patterns.
  const std::vector<std::string> values = {
      "ip=2001:db8::1",
      "ip=203.0.113.9",
      "domain=x.example",
      "url=http://evil.example/a'b\\c?x=1",
      "url=http://evil.example/\\'\\\\''",
      "email=billing@pay.example",
      "cve=CVE-2024-3094",
      "md5=d41d8cd98f00b204e9800998ecf8427e",
      "sha1=da39a3ee5e6b4b0d3255bfef95601890afd80709",
      "sha256=e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"};
  std::string sql =
      "INSERT INTO items(id, source, source_url, item_url) VALUES (1, 's', 'u', 'i');\n";
  for (const std::string& entry : values) {
    const std::string type = entry.substr(0, entry.find('='));
    std::string value = entry.substr(entry.find('=') + 1);
    std::string quoted;
    // Single quotes are doubled for the SQL literal, so a'b becomes a''b. Backslashes stay as they
    // are, since SQL string literals do not escape them.
    for (const char c : value) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    sql += "INSERT INTO iocs(item_id, type, value) VALUES (1, '" + type + "', '" + quoted + "');\n";
    // Each value also gets an enrichment row with 9 hits beside its indicator row.
    sql += "INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits) VALUES ('" + quoted + "', '" + type +
           "', 9);\n";
  }
  box.seed_database(sql);
  const auto exported = box.run({"export-stix", "--out", "b.json"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  const auto imported = box.run({"ingest-stix", "b.json"});
  ASSERT_EQ(imported.status, 0) << imported.err;
  // The vulnerability's CVE is stored beside the pattern indicators, not counted.
  EXPECT_THAT(imported.out, HasSubstr("iocs_inserted=9 "));
  // Ten values and nine counted. The expected list is sorted to match the ORDER BY on the
  // type=value text.
  std::vector<std::string> expected = values;
  std::sort(expected.begin(), expected.end());
  // The holder item of the import is item 2.
  EXPECT_EQ(box.query_texts("SELECT type || '=' || value FROM iocs WHERE item_id = 2 "
                            "ORDER BY type || '=' || value"),
            expected);
}

// Each file fails a different way: type written as Bundle, a duplicated key, text after the JSON
// object, and no file at all. Every run exits 1, prints nothing on standard output and stores no
// item.
TEST_F(OfflineImportProgram, UnreadableBundlesExitOneWithoutRows) {
  box.write_file("notbundle.json", R"({"type":"Bundle"})");
  box.write_file("dup.json", R"({"type":"bundle","id":"a","id":"b"})");
  box.write_file("trailing.json", R"({"type":"bundle"}{})");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"notbundle.json", "Error: Not a STIX bundle (type != bundle)"},
      {"dup.json", "Error: parse STIX JSON"},
      {"trailing.json", "Error: parse STIX JSON"},
      {"missing.json", "Error: read STIX file: missing.json"}};
  for (const auto& [file, message] : cases) {
    const auto run = box.run({"ingest-stix", file});
    EXPECT_EQ(run.status, 1) << file;
    EXPECT_EQ(run.out, "") << file;
    EXPECT_THAT(run.err, HasSubstr(message)) << file;
  }
  EXPECT_EQ(rows("items"), 0);
}

TEST_F(OfflineImportProgram, BulkImportPlainAndCsvFiles) {
  // The lines end in CR LF. The # line and the blank line are not counted, so lines_seen=3. The
  // quotes come off and the domain is lowercased; word matches no known form and is stored as
  // other.
  box.write_file("list.txt", "# feed\r\n1.2.3.4\r\n\r\n\"EVIL.example\"\r\nword\r\n");
  const auto plain = box.run({"bulk-import-iocs", "list.txt"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out, "[+] IOC import OK: item_id=1 lines_seen=3 inserted=3 skipped=0\n");

  box.write_file("rows.csv", "Type,Value\nIP,5.6.7.8\n5.6.7.9,ip\nip,5.6.7.8\nhost,nothing\n");
  const auto csv =
      box.run({"bulk-import-iocs", "rows.csv", "--source-url", "https://feed.example"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out, "[+] IOC import OK: item_id=2 lines_seen=4 inserted=2 skipped=2\n");
  EXPECT_EQ(box.query_texts("SELECT type || '=' || value FROM iocs WHERE item_id = 2 ORDER BY id"),
            (std::vector<std::string>{"ip=5.6.7.8", "ip=5.6.7.9"}));
  EXPECT_EQ(box.query_texts("SELECT type || '=' || value FROM iocs WHERE item_id = 1 ORDER BY id"),
            (std::vector<std::string>{"ip=1.2.3.4", "domain=evil.example", "other=word"}));

  const auto again = box.run({"bulk-import-iocs", "sub/../rows.csv"});
  EXPECT_EQ(again.status, 1);  // no folder "sub"
  // A different path with the same file name lands on item 2 again, where its one row is already
  // stored.
  box.write_file("sub/rows.csv", "ip,5.6.7.8\n");
  const auto same_name = box.run({"bulk-import-iocs", "sub/rows.csv"});
  EXPECT_EQ(same_name.out, "[+] IOC import OK: item_id=2 lines_seen=1 inserted=0 skipped=1\n");

  // A byte that is not valid UTF-8 fails the whole file with status 1 before any item is made, so
  // items stays at 2.
  box.write_file("bad.txt", "1.2.3.4\n\xff\n");
  const auto bad = box.run({"bulk-import-iocs", "bad.txt"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_THAT(bad.err, HasSubstr("Error: read IOC file: bad.txt\n\nCaused by:"));
  EXPECT_EQ(rows("items"), 2);
}

// A note in quotes over several lines, as a spreadsheet writes it, is no
// indicator on either road that reads IOC files.
TEST_F(OfflineImportProgram, AQuotedNoteOverSeveralLinesStoresNothing) {
  box.write_file("notes.csv",
                 "type,value,note\r\ndomain,evil.com,\"seen with\r\nlines.com\r\nas well\"\r\n"
                 "domain,next.com,\r\n,good.com,\"one more\r\nline\"\r\n");
  // lines_seen=3 counts records, not physical lines. lines.com sits inside the quoted note and is
  // never stored, and the third row's empty type still yields a stored domain.
  const auto bulk = box.run({"bulk-import-iocs", "notes.csv"});
  ASSERT_EQ(bulk.status, 0) << bulk.err;
  EXPECT_EQ(bulk.out, "[+] IOC import OK: item_id=1 lines_seen=3 inserted=3 skipped=0\n");
  EXPECT_EQ(bulk.err, "");
  EXPECT_EQ(box.query_texts("SELECT value FROM iocs ORDER BY id"),
            (std::vector<std::string>{"evil.com", "next.com", "good.com"}));

  box.write_file("notes.txt",
                 "evil.com, domain\n\"a note that names\nlines.com\nin passing\"\nnext.com\n"
                 "good.com, domain\n");
  // Rows from the first import are cleared, so the check below sees only what ioc-import stored.
  box.seed_database("DELETE FROM iocs");
  const auto typed = box.run({"ioc-import", "notes.txt", "1"});
  ASSERT_EQ(typed.status, 0) << typed.err;
  EXPECT_EQ(typed.err, "Inserted 3 IOC(s) from notes.txt for item_id=1\n");
  EXPECT_EQ(box.query_texts("SELECT value FROM iocs ORDER BY id"),
            (std::vector<std::string>{"evil.com", "next.com", "good.com"}));
}

// Hostile values through every command that stores indicators from a file or
// an argument: each is a reported skip on standard error, never a row.
TEST_F(OfflineImportProgram, HostileValuesAreReportedNotStored) {
  box.seed_database(
      "INSERT INTO items(source, source_url, item_url, title) "
      "VALUES ('s', 'https://a.example/', 'https://a.example/1', 't')");
  // 50u << 20 is 52,428,800 bytes, built from "a." pairs into one line.
  std::string fifty_megabytes;
  fifty_megabytes.reserve(50u << 20);
  while (fifty_megabytes.size() < (50u << 20)) fifty_megabytes += "a.";
  box.write_file("big.txt", fifty_megabytes + "\n");
  // The length 40 keeps the NUL byte: 11 bytes of header, 7 of "domain,", 12 of address, the NUL,
  // 8 of evil.com and the newline make 40.
  box.write_file("hostile.csv", std::string("type,value\ndomain,45.33.32.156\0evil.com\n", 40) +
                                    "domain,=cmd|' /c calc'!a0\nip,45.33.32.157\n");
  // A byte-order mark comes before the first address, followed by a line of 10u << 20 quote
  // characters, then a domain holding a bidirectional control character.
  box.write_file("quotes.txt",
                 "\xEF\xBB\xBF"
                 "45.33.32.158\n" +
                     std::string(10u << 20, '"') + ", ip\nexe.\xE2\x80\xAEtxt.example, domain\n");
  // The ip value carries an escaped NUL, and the url value ends in CR LF.
  box.write_file(
      "bundle.json",
      R"({"type":"bundle","objects":[{"type":"indicator","pattern":)"
      R"("[ipv4-addr:value = '45.3.3.3\u0000'] OR [url:value = 'http://a.example/\r\n']"}]})");

  // One line is seen and skipped. The echo of the value is cut short, so the whole report stays
  // under 300 bytes.
  const auto big = box.run({"bulk-import-iocs", "big.txt"});
  ASSERT_EQ(big.status, 0) << big.err.substr(0, 300);
  EXPECT_EQ(big.out, "[+] IOC import OK: item_id=2 lines_seen=1 inserted=0 skipped=1\n");
  EXPECT_THAT(big.err, HasSubstr("a.a....: longer than 253 bytes\n"));
  EXPECT_LT(big.err.size(), 300u);

  const auto csv = box.run({"bulk-import-iocs", "hostile.csv"});
  EXPECT_EQ(csv.out, "[+] IOC import OK: item_id=3 lines_seen=3 inserted=1 skipped=2\n");
  EXPECT_THAT(csv.err, HasSubstr("[!] skipped domain value 45.33.32.156\xEF\xBF\xBD"
                                 "evil.com: control character\n"));
  EXPECT_THAT(csv.err, HasSubstr("[!] skipped domain value =cmd|' /c calc'!a0: not a valid "
                                 "domain\n"));

  // The quote line is reported as too long and the bidi domain is skipped, while the address after
  // the byte-order mark is still stored.
  const auto lines = box.run({"ioc-import", "quotes.txt", "1"});
  EXPECT_EQ(lines.status, 0) << lines.err.substr(0, 300);
  EXPECT_THAT(lines.err, HasSubstr(": longer than 8192 bytes\n"));
  EXPECT_THAT(lines.err, HasSubstr(": bidirectional control\n"));
  EXPECT_THAT(lines.err, HasSubstr("Inserted 1 IOC(s) from quotes.txt for item_id=1\n"));

  // Both pattern values are refused, so the import stores none; the NUL is reported in replaced
  // form, as in the CSV.
  const auto stix = box.run({"ingest-stix", "bundle.json"});
  EXPECT_EQ(stix.status, 0) << stix.err;
  EXPECT_THAT(stix.out, HasSubstr("iocs_inserted=0"));
  EXPECT_THAT(stix.err,
              HasSubstr("[!] skipped ip value 45.3.3.3\xEF\xBF\xBD: control character\n"));

  // The escape and bell bytes both show in the report in replaced form, not as raw bytes.
  const auto add = box.run({"ioc-add", "evil\x1b]0;owned\x07.com", "domain", "1"});
  EXPECT_EQ(add.err,
            "[!] skipped domain value evil\xEF\xBF\xBD]0;owned\xEF\xBF\xBD.com: "
            "control character\nInserted 0 IOC(s) for item_id=1\n");

  // Across all five runs only these two rows are stored.
  EXPECT_EQ(box.query_texts("SELECT type || '=' || value FROM iocs ORDER BY id"),
            (std::vector<std::string>{"ip=45.33.32.157", "ip=45.33.32.158"}));
}

// Domains holding a character that shows as nothing, as a blank or as a dot
// look like another domain and never match it: every road that imports
// indicators refuses them with a reported skip, and stores the good one
// beside them.
TEST_F(OfflineImportProgram, HiddenCharactersAreRefusedOnEveryImportRoad) {
  box.seed_database(
      "INSERT INTO items(source, source_url, item_url, title) "
      "VALUES ('s', 'https://a.example/', 'https://a.example/1', 't')");
  const std::vector<std::string> domains = {
      "evil\xE2\x80\x8B.com",      // zero-width space
      "evil\xE2\x80\x8D.com",      // zero-width joiner
      "evil\xEF\xBB\xBF.com",      // byte-order mark
      "evil\xC2\xAD.com",          // soft hyphen
      "evil\xE2\x81\xA0.com",      // word joiner
      "evil\xF3\xA0\x81\xA1.com",  // tag character
      "evil\xE2\x80\xA8.com",      // line separator
      "evil\xC2\xA0.com",          // no-break space
      "evil\xE2\x80\x8E.com",      // left-to-right mark
      "evil\xE2\x80\x8F.com",      // right-to-left mark
      "evil\xD8\x9C.com",          // Arabic letter mark
      "evil\xEF\xBC\x8E"
      "com",  // full-width dot
      "evil\xE3\x80\x82"
      "com",        // ideographic dot
      "evil..com",  // empty label
  };
  // Each input holds good.example once, followed by the fourteen hidden-character domains.
  std::string csv = "type,value\ndomain,good.example\n";
  std::string lines = "good.example, domain\n";
  std::string patterns = "[domain-name:value = 'good.example']";
  for (const std::string& domain : domains) {
    csv += "domain," + domain + "\n";
    lines += domain + ", domain\n";
    patterns += " OR [domain-name:value = '" + domain + "']";
  }
  box.write_file("hidden.csv", csv);
  box.write_file("hidden.txt", lines);
  box.write_file("hidden.json", R"({"type":"bundle","objects":[{"type":"indicator","pattern":")" +
                                    patterns + "\"}]}");

  // Counts each occurrence of the skip prefix; moving one past each hit lets the search go on to
  // the next line.
  const auto skip_lines = [](const std::string& err) {
    std::size_t count = 0;
    for (std::size_t at = 0;
         (at = err.find("[!] skipped domain value evil", at)) != std::string::npos; ++at) {
      ++count;
    }
    return count;
  };
  const auto bulk = box.run({"bulk-import-iocs", "hidden.csv"});
  EXPECT_EQ(bulk.status, 0) << bulk.err;
  // Each road reports exactly one skip per domain, fourteen in all.
  EXPECT_EQ(skip_lines(bulk.err), domains.size()) << bulk.err;
  const auto import = box.run({"ioc-import", "hidden.txt", "1"});
  EXPECT_EQ(import.status, 0) << import.err;
  EXPECT_EQ(skip_lines(import.err), domains.size()) << import.err;
  const auto stix = box.run({"ingest-stix", "hidden.json"});
  EXPECT_EQ(stix.status, 0) << stix.err;
  EXPECT_EQ(skip_lines(stix.err), domains.size()) << stix.err;
  // ioc-add takes one value per run, so each hidden domain gives one skip and nothing inserted.
  for (const std::string& domain : domains) {
    const auto add = box.run({"ioc-add", domain, "domain", "1"});
    EXPECT_EQ(skip_lines(add.err), 1u) << add.err;
    EXPECT_THAT(add.err, HasSubstr("Inserted 0 IOC(s) for item_id=1\n"));
  }
  // good.example is stored once by each of the three file roads; ioc-add never adds it.
  EXPECT_EQ(box.query_texts("SELECT type || '=' || value FROM iocs ORDER BY id"),
            (std::vector<std::string>(3, "domain=good.example")));
}

// IPv6 prefixes pass as IPv4 prefixes do, and an internationalised domain is
// measured in its ASCII form, on every import road.
TEST_F(OfflineImportProgram, PrefixesAndLongInternationalNamesAreStored) {
  box.seed_database(
      "INSERT INTO items(source, source_url, item_url, title) "
      "VALUES ('s', 'https://a.example/', 'https://a.example/1', 't')");
  // 308 bytes of UTF-8, 228 in its ASCII form.
  std::string umlauts;
  // Each label is "aaaaa" plus 27 two-byte letters, 59 bytes, plus its dot, so 4 × 60 = 240. With
  // 60 b's and ".example" that makes 308, above the 253-byte limit the hostile test reports, so
  // only its ASCII length can let it pass.
  for (int i = 0; i < 27; ++i) umlauts += "\xC3\xBC";
  std::string idn;
  for (int i = 0; i < 4; ++i) idn += "aaaaa" + umlauts + ".";
  idn += std::string(60, 'b') + ".example";
  // Both prefix forms and the long name go into each road's file.
  box.write_file("wide.csv", "type,value\nip,2001:db8::/32\nip,45.33.0.0/16\ndomain," + idn + "\n");
  box.write_file("wide.txt", "2001:db8::/32, ip\n" + idn + ", domain\n");
  box.write_file("wide.json", R"({"type":"bundle","objects":[{"type":"indicator","pattern":)"
                              R"("[ipv6-addr:value = '2001:db8::/32'] OR [domain-name:value = ')" +
                                  idn + R"('] OR [ipv6-addr:value = '2001:db8::/129']"}]})");

  const auto bulk = box.run({"bulk-import-iocs", "wide.csv"});
  EXPECT_EQ(bulk.out, "[+] IOC import OK: item_id=2 lines_seen=3 inserted=3 skipped=0\n")
      << bulk.err;
  const auto import = box.run({"ioc-import", "wide.txt", "1"});
  EXPECT_EQ(import.err, "Inserted 2 IOC(s) from wide.txt for item_id=1\n");
  // /129 is beyond the 128 bits of an IPv6 address and is refused; the other two pattern values
  // are stored.
  const auto stix = box.run({"ingest-stix", "wide.json"});
  EXPECT_EQ(stix.status, 0) << stix.err;
  EXPECT_THAT(stix.err, HasSubstr("[!] skipped ip value 2001:db8::/129: not a valid ip\n"));
  // Ordered by id, the bulk import's item 2 gets both prefixes, ioc-import's item 1 gets the IPv6
  // one, and the STIX holder item 3 also gets the IPv6 one.
  EXPECT_EQ(box.query_texts("SELECT item_id || ' ' || type || '=' || value FROM iocs "
                            "WHERE type = 'ip' ORDER BY id"),
            (std::vector<std::string>{"2 ip=2001:db8::/32", "2 ip=45.33.0.0/16",
                                      "1 ip=2001:db8::/32", "3 ip=2001:db8::/32"}));
  // The long name is stored once on each of the three roads.
  EXPECT_EQ(
      box.query_int("SELECT count(*) FROM iocs WHERE type = 'domain' AND value = '" + idn + "'"),
      3);
}

// A URL of any scheme is stored on every import road; what is no URL at all
// is a reported skip.
TEST_F(OfflineImportProgram, UrlsOfEverySchemeAreStoredOnEveryImportRoad) {
  box.seed_database(
      "INSERT INTO items(source, source_url, item_url, title) "
      "VALUES ('s', 'https://a.example/', 'https://a.example/1', 't')");
  const std::vector<std::string> stored = {
      "ldap://45.83.193.150:1389/Exploit",
      "rmi://45.83.193.150:1099/obj",
      "tcp://185.220.101.47:4444",
      "ws://c2.evil-example.com/socket",
      "wss://c2.evil-example.com/socket",
      "smb://files.evil-example.com/share/p.exe",
      "irc://irc.evil-example.com:6667/#bots",
  };
  const std::vector<std::string> refused = {"rmi://", "javascript:alert(1)", "evil-example.com/x"};
  std::string csv = "type,value\n";
  std::string lines;
  // The STIX patterns start with one more good URL, so that import inserts eight.
  std::string patterns = "[url:value = 'https://good.example/x']";
  for (const std::vector<std::string>* values : {&stored, &refused}) {
    for (const std::string& value : *values) {
      csv += "url," + value + "\n";
      lines += value + ", url\n";
      patterns += " OR [url:value = '" + value + "']";
    }
  }
  box.write_file("urls.csv", csv);
  box.write_file("urls.txt", lines);
  box.write_file("urls.json", R"({"type":"bundle","objects":[{"type":"indicator","pattern":")" +
                                  patterns + "\"}]}");

  // Adds one for each refused value whose skip line appears; the bool from != npos counts as 0 or
  // 1.
  const auto count_skips = [&](const std::string& err) {
    std::size_t count = 0;
    for (const std::string& value : refused) {
      count +=
          err.find("[!] skipped url value " + value + ": not a valid url\n") != std::string::npos;
    }
    return count;
  };
  const auto bulk = box.run({"bulk-import-iocs", "urls.csv"});
  // Ten rows, seven stored and three skipped.
  EXPECT_EQ(bulk.out, "[+] IOC import OK: item_id=2 lines_seen=10 inserted=7 skipped=3\n")
      << bulk.err;
  EXPECT_EQ(count_skips(bulk.err), refused.size()) << bulk.err;
  const auto import = box.run({"ioc-import", "urls.txt", "1"});
  EXPECT_THAT(import.err, HasSubstr("Inserted 7 IOC(s) from urls.txt for item_id=1\n"));
  EXPECT_EQ(count_skips(import.err), refused.size()) << import.err;
  const auto stix = box.run({"ingest-stix", "urls.json"});
  EXPECT_THAT(stix.out, HasSubstr("iocs_inserted=8 ")) << stix.err;
  EXPECT_EQ(count_skips(stix.err), refused.size()) << stix.err;
  // Each stored URL is already on item 1 from ioc-import, so adding it again inserts nothing.
  for (const std::string& url : stored) {
    EXPECT_EQ(box.run({"ioc-add", url, "url", "1"}).err, "Inserted 0 IOC(s) for item_id=1\n")
        << url;
  }
  for (const std::string& value : refused) {
    const auto add = box.run({"ioc-add", value, "url", "1"});
    EXPECT_EQ(count_skips(add.err), 1u) << add.err;
  }
  // Each stored URL ends with three rows, one from each file road.
  for (const std::string& url : stored) {
    EXPECT_EQ(
        box.query_int("SELECT count(*) FROM iocs WHERE type = 'url' AND value = '" + url + "'"), 3)
        << url;
  }
}

// `ioc-add VALUE ITEM_ID` reads the id as TYPE: the message says so.
TEST_F(OfflineImportProgram, AnItemIdReadAsTypeIsNamed) {
  // With only two arguments, 1 is read as TYPE and ITEM_ID is missing, which is a usage error with
  // status 2.
  const auto run = box.run({"ioc-add", "9.9.9.9", "1"});
  EXPECT_EQ(run.status, 2);
  EXPECT_THAT(run.err, HasSubstr("ITEM_ID is required: \"1\" was read as TYPE, the second "
                                 "argument; give the type before the item id (ioc-add VALUE TYPE "
                                 "ITEM_ID, with \"\" as TYPE to guess it from the value)"));
}

TEST_F(OfflineImportProgram, IocAddAndImportForAnItem) {
  box.seed_database(
      "INSERT INTO items(source, source_url, item_url, title) "
      "VALUES ('s', 'https://a.example/', 'https://a.example/1', 't')");
  // The defanged hxxps scheme and [.] dot are stored refanged.
  const auto add = box.run({"ioc-add", "hxxps://evil[.]example/x", "url", "1"});
  ASSERT_EQ(add.status, 0) << add.err;
  EXPECT_EQ(add.out, "");
  EXPECT_EQ(add.err, "Inserted 1 IOC(s) for item_id=1\n");
  // The type is matched without case, so this is the same row and nothing new is inserted.
  EXPECT_EQ(box.run({"ioc-add", "hxxps://evil[.]example/x", "URL", "1"}).err,
            "Inserted 0 IOC(s) for item_id=1\n");
  // A domain given as IP is a reported skip.
  EXPECT_EQ(box.run({"ioc-add", "a.example", "IP", "1"}).err,
            "[!] skipped ip value a.example: not a valid ip\nInserted 0 IOC(s) for item_id=1\n");
  // An unknown type such as host finds no IOC at all.
  EXPECT_EQ(box.run({"ioc-add", "a.example", "host", "1"}).err, "No valid IOC found in input.\n");
  // An empty type guesses ip from the refanged address.
  EXPECT_EQ(box.run({"ioc-add", "1[.]2[.]3[.]4", "", "1"}).err,
            "Inserted 1 IOC(s) for item_id=1\n");

  box.write_file("iocs.txt", "# list\r\n1.2.3.4\r\n5.6.7.8\r\n\r\nnot an ioc\r\n5.6.7.8\r\n");
  const auto import = box.run({"ioc-import", "iocs.txt", "1"});
  ASSERT_EQ(import.status, 0) << import.err;
  EXPECT_EQ(import.err, "Inserted 1 IOC(s) from iocs.txt for item_id=1\n");
  // A file with only a comment and a blank line gives the no-valid-IOCs message.
  box.write_file("none.txt", "# only\n\n");
  EXPECT_EQ(box.run({"ioc-import", "none.txt", "1"}).err, "No valid IOCs found in file none.txt\n");
  EXPECT_EQ(box.query_texts("SELECT type || '=' || value FROM iocs ORDER BY id"),
            (std::vector<std::string>{"url=https://evil.example/x", "ip=1.2.3.4", "ip=5.6.7.8"}));
}

// A row whose quoted field spans lines and still cannot be read is reported
// in the same words on both roads that read IOC files; lines ended by a
// carriage return alone are lines on both, as those ended by a line feed
// (with or without a carriage return before it) are.
TEST_F(OfflineImportProgram, UnreadableRowsAndLineEndsAlikeOnBothImports) {
  box.seed_database(
      "INSERT INTO items(source, source_url, item_url, title) "
      "VALUES ('s', 'https://a.example/', 'https://a.example/1', 't')");
  struct Case {
    std::string name;
    std::string bulk_file;          // for bulk-import-iocs
    std::string typed_file;         // for ioc-import
    std::vector<std::string> rows;  // type=value, stored by either road
    std::string report;             // the skip line both roads print, or ""
  };
  const std::string unreadable = "\"evil[.]example\nsecond line\"x";
  // cr.csv and cr.txt end lines with CR alone, and in cr.csv the row with an empty type is guessed
  // as a domain. mixed.csv mixes CR LF, CR and LF.
  const std::vector<Case> cases = {
      {"unreadable.csv",
       "type,value\ndomain,first.example\ndomain," + unreadable + "\ndomain,last.example\n",
       "# list\nfirst.example, domain\n" + unreadable + ", domain\nlast.example, domain\n",
       {"domain=first.example", "domain=last.example"},
       "[!] skipped CSV lines 3-4: text after the closing quote of a field\n"},
      {"cr.csv",
       "type,value\rip,45.33.32.156\rurl,hxxps://evil[.]example/a\r,evil[.]example\r",
       "45.33.32.156\rhxxps://evil[.]example/a, url\revil[.]example\r",
       {"ip=45.33.32.156", "url=https://evil.example/a", "domain=evil.example"},
       ""},
      {"cr.txt",
       "45.33.32.157\r# note\r\revil2[.]example\r",
       "45.33.32.157\r# note\r\revil2[.]example\r",
       {"ip=45.33.32.157", "domain=evil2.example"},
       ""},
      {"mixed.csv",
       "type,value\r\nip,45.33.32.158\rip,45.33.32.159\nip,45.33.32.160\r\n",
       "45.33.32.158\r\n45.33.32.159\r45.33.32.160\n",
       {"ip=45.33.32.158", "ip=45.33.32.159", "ip=45.33.32.160"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each road starts from an empty iocs table so the rows compare exactly.
    box.seed_database("DELETE FROM iocs");
    box.write_file(c.name, c.bulk_file);
    const auto bulk = box.run({"bulk-import-iocs", c.name});
    ASSERT_EQ(bulk.status, 0) << bulk.err;
    EXPECT_EQ(bulk.err, c.report);
    // lines_seen and inserted both equal the stored rows, and item_id is the newest item, since
    // each bulk run makes one.
    EXPECT_EQ(bulk.out, fmt::format("[+] IOC import OK: item_id={} lines_seen={} inserted={} "
                                    "skipped=0\n",
                                    box.query_int("SELECT max(id) FROM items"), c.rows.size(),
                                    c.rows.size()));
    EXPECT_EQ(box.query_texts("SELECT type || '=' || value FROM iocs ORDER BY id"), c.rows);

    box.seed_database("DELETE FROM iocs");
    box.write_file("typed_" + c.name, c.typed_file);
    // The typed file goes to item 1; its report line, if any, comes before the Inserted line.
    const auto typed = box.run({"ioc-import", "typed_" + c.name, "1"});
    ASSERT_EQ(typed.status, 0) << typed.err;
    EXPECT_EQ(typed.err, c.report + fmt::format("Inserted {} IOC(s) from typed_{} for item_id=1\n",
                                                c.rows.size(), c.name));
    EXPECT_EQ(box.query_texts("SELECT type || '=' || value FROM iocs ORDER BY id"), c.rows);
  }
}

// Defanged values of a CSV written value first are refanged as those of one
// written type first, and as the hand-typed list refangs them.
TEST_F(OfflineImportProgram, DefangedValuesAreRefangedWhicheverWayRoundTheRowIs) {
  box.seed_database(
      "INSERT INTO items(source, source_url, item_url, title) "
      "VALUES ('s', 'https://a.example/', 'https://a.example/1', 't')");
  // The rows are written value first, and the last row's type is in capitals.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"hxxps://p[.]example[.]com/l", "url"}, {"evil[.]example", "domain"},
      {"ops[@]evil[.]example", "email"},      {"45[.]33[.]32[.]161", "ip"},
      {"hxxp://q[.]example/x?a=1", "URL"},
  };
  const std::vector<std::string> expected = {"url=https://p.example.com/l", "domain=evil.example",
                                             "email=ops@evil.example", "ip=45.33.32.161",
                                             "url=http://q.example/x?a=1"};
  // value_first.csv has no header and type_first.csv has one. The typed list puts a comma and a
  // space between value and type.
  std::string value_first;
  std::string type_first = "type,value\n";
  std::string typed;
  for (const auto& [value, type] : rows) {
    value_first += value + "," + type + "\n";
    type_first += type + "," + value + "\n";
    typed += value + ", " + type + "\n";
  }
  box.write_file("value_first.csv", value_first);
  box.write_file("type_first.csv", type_first);
  box.write_file("typed.txt", typed);
  // Both CSV layouts must give the same five refanged rows, in the same order.
  for (const std::string file : {"value_first.csv", "type_first.csv"}) {
    SCOPED_TRACE(file);
    box.seed_database("DELETE FROM iocs");
    const auto bulk = box.run({"bulk-import-iocs", file});
    ASSERT_EQ(bulk.status, 0) << bulk.err;
    EXPECT_EQ(bulk.err, "");
    EXPECT_THAT(bulk.out, HasSubstr(" lines_seen=5 inserted=5 skipped=0\n"));
    EXPECT_EQ(box.query_texts("SELECT type || '=' || value FROM iocs ORDER BY id"), expected);
  }
  box.seed_database("DELETE FROM iocs");
  const auto import = box.run({"ioc-import", "typed.txt", "1"});
  ASSERT_EQ(import.status, 0) << import.err;
  EXPECT_EQ(import.err, "Inserted 5 IOC(s) from typed.txt for item_id=1\n");
  EXPECT_EQ(box.query_texts("SELECT type || '=' || value FROM iocs ORDER BY id"), expected);
}

TEST_F(OfflineImportProgram, IocCommandsRefuseAMissingOrUnknownItem) {
  box.write_file("iocs.txt", "1.2.3.4\n");
  // Leaving out the item id in any form is a usage error with status 2; args.back() names the case
  // in a failure message.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"ioc-add", "1.2.3.4"},
                                               {"ioc-add", "1.2.3.4", "ip"},
                                               {"ioc-import", "iocs.txt"}}) {
    const auto run = box.run(args);
    EXPECT_EQ(run.status, 2) << args.back();
    EXPECT_THAT(run.err, HasSubstr("ITEM_ID is required")) << run.err;
  }
  // An item id that names no item is named in the error.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"ioc-add", "1.2.3.4", "ip", "42"},
        {"ioc-import", "iocs.txt", "42"}}) {
    const auto unknown = box.run(args);
    EXPECT_EQ(unknown.status, 1) << args.front();
    EXPECT_EQ(unknown.err, "Error: no item with id 42\n") << args.front();
  }
  // A missing file with a valid id also exits 1, and no run here stores an indicator.
  const auto missing = box.run({"ioc-import", "missing.txt", "1"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(rows("iocs"), 0);
}

}  // namespace
}  // namespace zelvo
