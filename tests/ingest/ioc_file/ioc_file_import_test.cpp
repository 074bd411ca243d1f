// The IOC-file import: shape rules, plain and CSV entries, the import's counts.

#include "ingest/ioc_file/ioc_file_import.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "common/db/schema.hpp"
#include "ingest/ioc_file/detail/ioc_file_entries.hpp"
#include "ingest/ioc_file/ioc_shape.hpp"
#include "ingest/store/holder_item.hpp"
#include "support/db_queries.hpp"
#include "support/error_capture.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::ingest {
namespace detail {
// gtest finds PrintTo through argument-dependent lookup, so it has to sit in the namespace of
// IocFileEntry; failure messages then show an entry as its type and value.
void PrintTo(const IocFileEntry& entry, std::ostream* os) {
  *os << entry.type << " " << entry.value;
}
}  // namespace detail
namespace {

using detail::IocFileEntry;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::query_int;
using testing::query_texts;

// A fixed time that every import in the fixture is given, so stored rows do not depend on when the
// test runs.
constexpr const char* kNow = "2024-05-01T10:00:00+00:00";

// One input to guess_ioc_type and the type expected back; std::nullopt means that no rule holds
// for the text.
struct GuessCase {
  std::string text;
  std::optional<std::string_view> type;
};

TEST(IocShape, GuessesTypeByFirstRuleThatHolds) {
  const std::vector<GuessCase> cases = {{"CVE-2024-1", "cve"},
                                        {"Cve-2024-1", std::nullopt},
                                        {std::string(64, 'F'), "sha256"},
                                        {std::string(40, '0'), "sha1"},
                                        {std::string(" ").append(32, 'a') + "\t", "md5"},
                                        {std::string(12, 'a'), std::nullopt},
                                        {"https://a/b c", "url"},
                                        {"HTTP://a.example", std::nullopt},
                                        {"1.2.3.4", "ip"},
                                        {"001.02.255.0", "ip"},
                                        {"256.1.1.1", "domain"},
                                        {"1.2.3", "domain"},
                                        {"a.example", "domain"},
                                        {"a b.example", std::nullopt},
                                        {"user@mail.example", "email"},
                                        {"user@host", std::nullopt},
                                        {"word", std::nullopt},
                                        {"", std::nullopt}};
  // Streaming the text names the failing case, since the loop runs as one test.
  for (const auto& c : cases) EXPECT_EQ(guess_ioc_type(c.text), c.type) << c.text;
}

// Digests and domains are trimmed and lower-cased, while a url is only trimmed. The type name
// itself is matched with case, so "MD5" leaves the value as given.
TEST(IocShape, LowerCasesOnlyDigestsDomainsAndEmails) {
  EXPECT_EQ(normalize_ioc_value("md5", " ABC "), "abc");
  EXPECT_EQ(normalize_ioc_value("domain", "EXAMPLE.com"), "example.com");
  EXPECT_EQ(normalize_ioc_value("url", " HTTP://A "), "HTTP://A");
  EXPECT_EQ(normalize_ioc_value("MD5", "ABC"), "ABC");
}

// Entries of a text whose unreadable rows are reported nowhere a test reads.
std::vector<IocFileEntry> entries_of(std::string_view text) {
  // The reporter writes skipped rows into this local stream, which lives until the call has
  // returned.
  std::ostringstream ignored;
  return detail::ioc_file_entries(text, SkipReporter(ignored));
}

// Traced line by line: the CRLF ending is dropped, and blank and '#' lines give nothing. Spaces
// and one pair of double quotes are stripped, so "EXAMPLE.com" becomes a lower-cased domain. A
// pair of quotes with nothing inside gives no entry. Single quotes are stripped from '"x"' and
// leave the inner double quotes. Because "me@host" has no dot after the '@', it is not an email
// and is stored as other.
TEST(IocFileEntries, PlainListLines) {
  const std::string text = "1.2.3.4\r\n\r\n# comment\n  \"EXAMPLE.com\"  \nword\n\"\"\n'\"x\"'\n" +
                           std::string(32, 'A') + "\n256.1.1.1\nme@host\n";
  EXPECT_THAT(entries_of(text),
              ElementsAre(IocFileEntry{"ip", "1.2.3.4"}, IocFileEntry{"domain", "example.com"},
                          IocFileEntry{"other", "word"}, IocFileEntry{"other", "\"x\""},
                          IocFileEntry{"md5", std::string(32, 'a')},
                          IocFileEntry{"domain", "256.1.1.1"}, IocFileEntry{"other", "me@host"}));
}

// Defanged domains, links and e-mail addresses are refanged alike, in both
// forms of the file.
TEST(IocFileEntries, DefangedFormsAreRefanged) {
  // Both file forms must give this same list; in the CSV form the domain row has an empty type,
  // which is then guessed.
  const std::vector<IocFileEntry> expected = {{"domain", "evil.example.com"},
                                              {"url", "https://evil-example.com/dl/p.php"},
                                              {"email", "ops@evil-example.com"}};
  EXPECT_EQ(entries_of("evil[.]example.com\nhxxps://evil-example[.]com/dl/p.php\n"
                       "ops[@]evil-example[.]com\n"),
            expected);
  EXPECT_EQ(entries_of("type,value\n,evil[.]example.com\nurl,hxxps://evil-example[.]com/dl/p.php\n"
                       "email,ops[@]evil-example[.]com\n"),
            expected);
}

// name becomes the gtest parameter name, the two fields are the row as written, and entry is
// std::nullopt when the row yields nothing.
struct CsvCase {
  std::string name;
  std::string type_field;
  std::string value_field;
  std::optional<IocFileEntry> entry;
};
// Printing only the name keeps failure messages short.
void PrintTo(const CsvCase& c, std::ostream* os) { *os << c.name; }

class CsvRow : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvRow, BecomesItsEntry) {
  EXPECT_EQ(detail::csv_row_entry(GetParam().type_field, GetParam().value_field), GetParam().entry);
}

// The type field is trimmed, unquoted and lower-cased. When it names no type but the value field
// does, the two fields trade places (ValueFirst). If the value field names no type either, an
// unknown type falls back to the guessed shape, or to an empty type when nothing fits, while an
// empty type field gives other. A blank value, or one made only of quotes, gives no entry, whereas
// quotes around a space give an entry with an empty value.
INSTANTIATE_TEST_SUITE_P(
    Cases, CsvRow,
    ::testing::Values(
        CsvCase{"TypeAsWritten", "ip", "1.2.3.4", IocFileEntry{"ip", "1.2.3.4"}},
        CsvCase{"TypeInCapitals", " IP ", "1.2.3.4", IocFileEntry{"ip", "1.2.3.4"}},
        CsvCase{"QuotedType", "\"Domain\"", "'A.Example'", IocFileEntry{"domain", "a.example"}},
        CsvCase{"Other", "other", "Free Text", IocFileEntry{"other", "Free Text"}},
        CsvCase{"ValueFirst", "1.2.3.4", "ip", IocFileEntry{"ip", "1.2.3.4"}},
        CsvCase{"ValueFirstDigest", std::string(32, 'F'), "MD5",
                IocFileEntry{"md5", std::string(32, 'f')}},
        CsvCase{"EmptyTypeGuessed", "", "1.2.3.4", IocFileEntry{"ip", "1.2.3.4"}},
        CsvCase{"EmptyTypeUnknownShape", "", "word", IocFileEntry{"other", "word"}},
        CsvCase{"UnknownTypeGuessed", "ipv4", "1.2.3.4", IocFileEntry{"ip", "1.2.3.4"}},
        CsvCase{"UnknownTypeUnknownShape", "hostname", "word", IocFileEntry{"", "word"}},
        CsvCase{"BlankValue", "ip", "  ", std::nullopt},
        CsvCase{"QuotesOnly", "ip", "\"''\"", std::nullopt},
        CsvCase{"QuotesAroundBlanks", "ip", "\" \"", IocFileEntry{"ip", ""}}),
    [](const auto& info) { return info.param.name; });

// A defanged value is refanged whichever way round its row is written.
INSTANTIATE_TEST_SUITE_P(
    DefangedEitherWayRound, CsvRow,
    ::testing::Values(CsvCase{"UrlTypeFirst", "url", "hxxps://p[.]example[.]com/l",
                              IocFileEntry{"url", "https://p.example.com/l"}},
                      CsvCase{"UrlValueFirst", "hxxps://p[.]example[.]com/l", "url",
                              IocFileEntry{"url", "https://p.example.com/l"}},
                      CsvCase{"DomainValueFirst", " \"Evil[.]Example\" ", "Domain",
                              IocFileEntry{"domain", "evil.example"}},
                      CsvCase{"EmailValueFirst", "ops[@]evil[.]example", "email",
                              IocFileEntry{"email", "ops@evil.example"}},
                      CsvCase{"IpValueFirst", "45[.]33[.]32[.]156", "ip",
                              IocFileEntry{"ip", "45.33.32.156"}},
                      CsvCase{"PlainValueFirstUnchanged", "https://a.example/[x]", "url",
                              IocFileEntry{"url", "https://a.example/[x]"}}),
    [](const auto& info) { return info.param.name; });

// Lines end at a line feed, a carriage return and line feed, or a carriage
// return alone, in both forms of the file; a row that cannot be read is
// reported with the lines it spans, counted by the same line ends.
TEST(IocFileEntries, CarriageReturnsAloneEndLines) {
  // text is the whole file; report is everything the skip reporter must write for it, empty when
  // no row is skipped.
  struct Case {
    std::string text;
    std::vector<IocFileEntry> entries;
    std::string report;
  };
  const std::vector<Case> cases = {
      {"type,value\rip,1.2.3.4\r,evil[.]example\r",
       {{"ip", "1.2.3.4"}, {"domain", "evil.example"}},
       ""},
      {"1.2.3.4\r# note\r\revil[.]example", {{"ip", "1.2.3.4"}, {"domain", "evil.example"}}, ""},
      {"ip,1.2.3.4\r\nip,5.6.7.8\rip,9.9.9.9\n",
       {{"ip", "1.2.3.4"}, {"ip", "5.6.7.8"}, {"ip", "9.9.9.9"}},
       ""},
      {"ip,1.2.3.4\rother,\"two\rlines\"\rdomain,\"a.example\r\"x\rip,5.6.7.8",
       {{"ip", "1.2.3.4"}, {"other", "two\rlines"}, {"ip", "5.6.7.8"}},
       "skipped CSV lines 4-5: text after the closing quote of a field\n"},
  };
  // A fresh report stream for each case keeps one case's skips out of the next one's comparison.
  for (const Case& c : cases) {
    std::ostringstream report;
    EXPECT_EQ(detail::ioc_file_entries(c.text, SkipReporter(report)), c.entries) << c.text;
    EXPECT_EQ(report.str(), c.report) << c.text;
  }
}

// The leading blank line is passed over, and the header matches with spaces and case ignored; the
// third field "extra" is dropped. In this form "#c" is an unknown type, not a comment, so
// x.example is guessed as a domain. The later "type,value" is a data row that yields an empty type
// with the value "value".
TEST(IocFileEntries, CsvFormHeaderAndRows) {
  EXPECT_THAT(entries_of("\n Type , VALUE \r\nip,1.2.3.4,extra\r\n\r\n"
                         "#c,x.example\n8.8.8.8\ntype,value\n"),
              ElementsAre(IocFileEntry{"ip", "1.2.3.4"}, IocFileEntry{"domain", "x.example"},
                          IocFileEntry{"ip", "8.8.8.8"}, IocFileEntry{"", "value"}));
}

// Spreadsheets in many locales write CSV with semicolons: such a file is
// read as rows, quoted fields keeping their semicolons. A plain list whose
// first value holds a semicolon stays a plain list.
TEST(IocFileEntries, SemicolonRowsWhenTheFirstRowNamesAType) {
  // No header: the first row ends in ";url", so the file is read as rows, and "URL" still names
  // the type.
  EXPECT_THAT(
      entries_of("https://evil.example/l.php;url\r\n\"https://evil.example/a;b\";URL\n"
                 "ip;1.2.3.4\n"),
      ElementsAre(IocFileEntry{"url", "https://evil.example/l.php"},
                  IocFileEntry{"url", "https://evil.example/a;b"}, IocFileEntry{"ip", "1.2.3.4"}));
  EXPECT_THAT(entries_of("Type;Value\nsha256;" + std::string(64, 'a') + "\n"),
              ElementsAre(IocFileEntry{"sha256", std::string(64, 'a')}));
  // The text after the first semicolon names no type, so every line is kept whole as a plain
  // value.
  EXPECT_THAT(entries_of("https://evil.example/a;jsessionid=1\n1.2.3.4\n"),
              ElementsAre(IocFileEntry{"url", "https://evil.example/a;jsessionid=1"},
                          IocFileEntry{"ip", "1.2.3.4"}));
}

// A row is split only as far as its fields need: a value keeps its own
// semicolons, a later field is a comment only where the header names one;
// rows after a comment or a plain value, and rows with a trailing semicolon,
// are read as the rows they are.
TEST(IocFileEntries, SemicolonRowsKeepTheSemicolonsOfTheirValues) {
  const std::string link = "http://x.example/a?b=1;c=2";
  // In "trailing semicolons" the empty last fields are dropped; in the last case "ipv4" names no
  // type, so the value is guessed.
  const struct {
    std::string name;
    std::string text;
    std::vector<IocFileEntry> entries;
  } cases[] = {
      {"under a type;value header", "type;value\nurl;" + link + "\n", {{"url", link}}},
      {"under a value;type header", "Value;Type\n" + link + ";url\n", {{"url", link}}},
      {"under a header naming a comment",
       "type;value;comment\nurl;" + link + ";seen\nip;1.2.3.4\n",
       {{"url", link}, {"ip", "1.2.3.4"}}},
      {"a quoted value under a header naming a comment",
       "type;value;comment\nurl;\"" + link + "\";seen;twice\n",
       {{"url", link}}},
      {"rows without a header",
       "url;" + link + "\n" + link + ";url\n",
       {{"url", link}, {"url", link}}},
      {"a plain list whose first link ends in ;url",
       "https://x.example/a;url\n" + link + "\n1.2.3.4\n",
       {{"url", "https://x.example/a;url"}, {"url", link}, {"ip", "1.2.3.4"}}},
      {"rows after a comment line",
       "# mine\nip;1.2.3.4\nurl;" + link + "\n",
       {{"ip", "1.2.3.4"}, {"url", link}}},
      {"a header after a comment line", "# mine\ntype;value\nurl;" + link + "\n", {{"url", link}}},
      {"rows after a plain value",
       "1.2.3.4\nurl;" + link + "\n5.6.7.8;ip\n",
       {{"ip", "1.2.3.4"}, {"url", link}, {"ip", "5.6.7.8"}}},
      {"trailing semicolons",
       "ip;1.2.3.4;\nevil.example;;\n",
       {{"ip", "1.2.3.4"}, {"domain", "evil.example"}}},
      {"a type column naming no type",
       "1.2.3.4\nipv4;5.6.7.8\n",
       {{"ip", "1.2.3.4"}, {"ip", "5.6.7.8"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(entries_of(c.text), c.entries) << c.name;
}

class IocFileImportTest : public ::testing::Test {
 protected:
  // folder_ is declared before conn_, so the database file's folder exists when conn_ opens it,
  // and it is removed only after conn_ has closed.
  IocFileImportTest() : conn_(db::Connection::open(folder_ / "zelvo.db")) {
    db::ensure_schema(conn_);
  }
  // The file name is joined to the fixture's folder, and the source URL it gets ends up in the
  // holder item's content.
  IocImportCounts import(const std::filesystem::path& file,
                         std::string_view source = "IOC Import") {
    return import_ioc_file(conn_, folder_ / file, source, "file://local", kNow, skips_);
  }

  std::ostringstream skipped_;
  // skipped_ is declared first, so the stream exists before skips_ is built on it; every report
  // line starts with "[!] ".
  SkipReporter skips_{skipped_, "[!] "};
  testing::TempFolder folder_;
  db::Connection conn_;
};

// Of the four rows, the first IP repeat, the unknown "bogus" type and the blank url give three
// skips and one insert. The item URL turns the file name's space and dots into underscores.
TEST_F(IocFileImportTest, CountsAndReusesTheHolder) {
  folder_.write("feed list.v1.csv", "type,value\nip,1.2.3.4\nIP,1.2.3.4\nbogus,word\nurl,\" \"\n");
  const IocImportCounts first = import("feed list.v1.csv");
  EXPECT_EQ(first, (IocImportCounts{first.item_id, 4, 1, 3}));
  EXPECT_THAT(
      query_texts(conn_, "SELECT item_url || '|' || title || '|' || content FROM items"),
      ElementsAre("iocs://import/feed_list_v1_csv|IOC Import: feed list.v1.csv|"
                  "Imported IOC file.\n\nfile: " +
                  (folder_ / "feed list.v1.csv").string() + "\nsource_url: file://local\n"));
  // The second import finds the same holder, so item_id is unchanged and all four rows are skipped
  // as already stored. The new source name does not replace the one stored first.
  const IocImportCounts second = import("feed list.v1.csv", "Other");
  EXPECT_EQ(second, (IocImportCounts{first.item_id, 4, 0, 4}));
  EXPECT_EQ(query_texts(conn_, "SELECT source FROM items"), std::vector<std::string>{"IOC Import"});
}

// Hostile values are reported and counted as skipped, never stored; the good
// rows around them are.
TEST_F(IocFileImportTest, RefusedValuesAreReportedSkipsAndTheRestIsStored) {
  struct FileCase {
    const char* name;
    std::string content;
    // Rows expected in the iocs table, in insertion order.
    std::vector<std::string> rows;  // type=value
    std::uint64_t skipped;
    std::vector<std::string> reasons;
  };
  std::string dots;
  while (dots.size() < (1 << 20)) dots += "a.";
  // The explicit length 22 keeps the embedded NUL and the rest of the first line in the string.
  // The four refusals in each file come in the order their reasons are listed.
  const std::vector<FileCase> cases = {
      {"plain.txt",
       std::string("45.33.32.156\0evil.com\n", 22) +
           "evil\x1b]0;owned\x07.com\nexe.\xE2\x80\xAEtxt.example\n" + dots + "\ngood.example\n",
       {"domain=good.example"},
       4,
       {"control character", "control character", "bidirectional control",
        "longer than 253 bytes"}},
      {"typed.csv",
       "type,value\ndomain,=cmd|' /c calc'!a0\nip,1.2.3.4\"x\nmd5,abc\ncve,CVE-1\n"
       "url,https://a.example/x\r\nip,45.33.32.156\n",
       {"url=https://a.example/x", "ip=45.33.32.156"},
       4,
       {"not a valid domain", "not a valid ip", "not a valid md5", "not a valid cve"}},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The iocs table and the report are cleared so each case sees only its own rows and reasons.
    conn_.exec("DELETE FROM iocs");
    skipped_.str({});
    folder_.write(c.name, c.content);
    const IocImportCounts counts = import(c.name);
    EXPECT_EQ(counts.inserted, c.rows.size());
    EXPECT_EQ(counts.skipped, c.skipped);
    EXPECT_EQ(query_texts(conn_, "SELECT type || '=' || value FROM iocs ORDER BY id"), c.rows);
    std::size_t from = 0;
    // Reasons are found in order, each one after the previous match; ++from makes a repeated
    // reason such as "control character" need a second occurrence.
    for (const std::string& reason : c.reasons) {
      from = skipped_.str().find(": " + reason + "\n", from);
      ASSERT_NE(from, std::string::npos) << reason << " in\n" << skipped_.str();
      ++from;
    }
  }
  // Four refusals in each file give eight under this kind, across both cases.
  EXPECT_EQ(skips_.count("refused indicator value"), 8u);
}

// A byte-order mark before the first line is no part of it: the CSV header is
// still a header, and the first plain value is stored without it.
TEST_F(IocFileImportTest, ALeadingByteOrderMarkIsDropped) {
  folder_.write("bom.csv", "\xEF\xBB\xBFtype,value\nip,1.2.3.4\n");
  folder_.write("bom.txt",
                "\xEF\xBB\xBF"
                "evil.example\n");
  // The header is not counted: one row seen, one stored, none skipped. bom.txt is a new file name,
  // so it gets a second holder with id 2.
  EXPECT_EQ(import("bom.csv"), (IocImportCounts{1, 1, 1, 0}));
  EXPECT_EQ(import("bom.txt"), (IocImportCounts{2, 1, 1, 0}));
  EXPECT_THAT(query_texts(conn_, "SELECT type || '=' || value FROM iocs ORDER BY id"),
              ElementsAre("ip=1.2.3.4", "domain=evil.example"));
}

// CSV quoting: a quoted field keeps its commas, and a doubled quote in it is
// one quote. A row that still cannot be read is a reported skip; no piece of
// it is stored.
TEST_F(IocFileImportTest, QuotedCsvFieldsKeepTheirCommas) {
  struct Row {
    std::string line;
    std::optional<std::string> stored;  // type=value
    std::string report;                 // a line of the skip report
  };
  const std::vector<Row> rows = {
      {"url,\"https://a.example/q?x=1,2\"", "url=https://a.example/q?x=1,2", ""},
      {"url,\"https://a.example/say?\"\"hi\"\"\"", "url=https://a.example/say?\"hi\"", ""},
      {" ip , \"45.33.32.156\" ,extra", "ip=45.33.32.156", ""},
      {"\"ip\",45.33.32.159", "ip=45.33.32.159", ""},
      {"other,\" a, \"\"quoted\"\" note \"", "other=a, \"quoted\" note", ""},
      {"\"a,b.example\",domain", std::nullopt,
       "skipped domain value a,b.example: not a valid domain"},
      {"domain,\"a.example\"b.example", std::nullopt,
       "skipped CSV line 8: text after the closing quote of a field"},
      {"\"url,https://a.example/x", std::nullopt,
       "skipped CSV line 9: a quoted field is not closed"},
  };
  std::string file = "type,value\n";
  std::vector<std::string> stored;
  for (const Row& row : rows) {
    file += row.line + "\n";
    // Only the rows that should be stored go into the expected list, in file order.
    if (row.stored) stored.push_back(*row.stored);
  }
  folder_.write("quoted.csv", file);
  const IocImportCounts counts = import("quoted.csv");
  EXPECT_EQ(counts.inserted, stored.size());
  EXPECT_EQ(query_texts(conn_, "SELECT type || '=' || value FROM iocs ORDER BY id"), stored);
  for (const Row& row : rows) {
    if (!row.report.empty()) {
      EXPECT_THAT(skipped_.str(), HasSubstr("[!] " + row.report + "\n"));
    }
  }
  // Only the two rows that could not be parsed count under this kind; the refused domain is
  // counted elsewhere.
  EXPECT_EQ(skips_.count(detail::kUnreadableCsvRowKind), 2u);
}

// A quoted cell of several lines, as spreadsheets write a note, stays in its
// row: nothing of it is an indicator. A row that still cannot be read (two
// stray quotes pair up across the line between them) is skipped with every
// line it spans, and reading goes on after it.
TEST_F(IocFileImportTest, AQuotedFieldMaySpanLines) {
  const std::string file =
      "type,value,comment\n"
      "domain,evil.com,\"first seen in a campaign\n"
      "that also named\n"
      "lines.com, which is not ours\"\n"
      "domain,next.com,plain note\n"
      "\"domain\",good.com,\"a note with \"\"quotes\"\",\n"
      "over two lines\"\n"
      "domain,\"stray.example\n"
      "domain,\"pair.example\"x,\n"
      "trailing.example\n";
  // The same file is checked with LF and with CRLF endings; the reported line numbers must not
  // change.
  for (const std::string& newline : {std::string("\n"), std::string("\r\n")}) {
    SCOPED_TRACE(newline == "\n" ? "LF" : "CRLF");
    // Both tables are cleared so the holder and the rows are created afresh on each pass.
    conn_.exec("DELETE FROM iocs; DELETE FROM items");
    skipped_.str({});
    std::string text;
    for (const char c : file) text += c == '\n' ? newline : std::string(1, c);
    folder_.write("notes.csv", text);
    const IocImportCounts counts = import("notes.csv");
    // Four rows are seen: a multi-line row counts once, and the header and the unreadable pair are
    // not counted.
    EXPECT_EQ(counts.lines_seen, 4u);
    EXPECT_EQ(query_texts(conn_, "SELECT type || '=' || value FROM iocs ORDER BY id"),
              (std::vector<std::string>{"domain=evil.com", "domain=next.com", "domain=good.com",
                                        "domain=trailing.example"}));
    EXPECT_EQ(skipped_.str(),
              "[!] skipped CSV lines 8-9: text after the closing quote of a field\n");
  }
}

// Even with no lines the holder item is created, with id 1 and all counts zero.
TEST_F(IocFileImportTest, EmptyFileMakesTheHolderOnly) {
  folder_.write("empty.txt", "");
  EXPECT_EQ(import("empty.txt"), (IocImportCounts{1, 0, 0, 0}));
  EXPECT_EQ(query_int(conn_, "SELECT count(*) FROM items"), 1);
}

// One file holds bytes the reader rejects and the other does not exist. Both fail at reading with
// the path in the outermost message, and nothing is written, not even the readable first line.
TEST_F(IocFileImportTest, ReadFailureLeavesNoRow) {
  folder_.write("bad.txt", "1.2.3.4\n\xC3(\n");
  for (const char* file : {"bad.txt", "missing.txt"}) {
    const auto chain = testing::chain_of_error([&] { import(file); });
    EXPECT_EQ(chain.front(), "read IOC file: " + (folder_ / file).string());
  }
  EXPECT_EQ(query_int(conn_, "SELECT count(*) FROM items"), 0);
  EXPECT_EQ(query_int(conn_, "SELECT count(*) FROM iocs"), 0);
}

TEST(HolderItem, SlugAndFileName) {
  // Letters, '-' and ':' are kept, and other characters become underscores, as do the two bytes of
  // the second case.
  EXPECT_EQ(import_name_slug("bundle--A:b.c d/é"), "bundle--A:b_c_d__");
  EXPECT_EQ(import_name_slug("\xff\xfe-"), "__-");
  EXPECT_EQ(ordinary_file_name("/a/b.txt"), "b.txt");
  // A last part of "..", ".", or no part at all gives no name; a trailing "/./" is passed over.
  EXPECT_EQ(ordinary_file_name("/a/.."), std::nullopt);
  EXPECT_EQ(ordinary_file_name("/"), std::nullopt);
  EXPECT_EQ(ordinary_file_name("."), std::nullopt);
  EXPECT_EQ(ordinary_file_name("a/b.txt/./"), "b.txt");
}

}  // namespace
}  // namespace zelvo::ingest
