// The CSV exports over a seeded database: the CSV text rules, the windows,
// the junk filter, limits, order, and what a failure leaves behind.

#include "publish/exports/csv_exports.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/db/database.hpp"
#include "common/db/schema.hpp"
#include "export_seed.hpp"
#include "publish/exports/detail/csv_file.hpp"
#include "support/golden.hpp"
#include "support/sandbox.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::publish {
namespace {

using ::testing::HasSubstr;

// Starts from an empty buffer, so the returned text is exactly what append_csv_field adds for one
// field. Each case can then be compared on its own.
std::string csv_field(std::string_view field) {
  std::string out;
  detail::append_csv_field(out, field);
  return out;
}

// The cases show that only a comma, a double quote, LF or CR makes a field quoted. Inner quotes
// are doubled, so say "hi" becomes "say ""hi""". Blanks at the edges, the empty field and
// non-ASCII text stay bare.
TEST(CsvText, QuotesOnlyFieldsThatNeedIt) {
  const std::array<std::pair<std::string_view, std::string_view>, 8> cases = {{
      {"plain", "plain"},
      {"", ""},
      {"  leading and trailing  ", "  leading and trailing  "},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\rhere", "\"cr\rhere\""},
      {"张伟", "张伟"},
  }};
  // The input field is streamed as the failure message, so a failing case names itself.
  for (const auto& [field, expected] : cases) EXPECT_EQ(csv_field(field), expected) << field;
  // append_csv_record quotes each field as append_csv_field does, joins them with commas and ends
  // the record with one LF. The empty middle field leaves two adjacent commas, giving a,,"b,c".
  std::string record;
  const std::array<std::string_view, 3> fields = {"a", "", "b,c"};
  detail::append_csv_record(record, fields);
  EXPECT_EQ(record, "a,,\"b,c\"\n");
}

// A leading =, +, -, @, tab or CR gets an apostrophe in front. NUL, ESC, BEL, DEL, C1 controls and
// direction marks become U+FFFD, while tab, CR and LF inside the text are kept. Signs after the
// first visible character are left alone.
TEST(CsvText, SpreadsheetCellsCannotActAsFormulasOrControls) {
  const std::array<std::pair<std::string_view, std::string_view>, 25> cases = {{
      {"=HYPERLINK(\"http://evil.example/x\",\"open\")",
       "'=HYPERLINK(\"http://evil.example/x\",\"open\")"},
      {"+1+cmd", "'+1+cmd"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tlead", "'\tlead"},
      {"\rlead", "'\rlead"},
      {"mid=dle - ok @x", "mid=dle - ok @x"},
      {std::string_view("nul\0byte", 8), "nul\uFFFDbyte"},
      {"esc\x1b]0;owned\x07.com", "esc\uFFFD]0;owned\uFFFD.com"},
      {"del\x7f c1\u0085 \u009b[31m", "del\uFFFD c1\uFFFD \uFFFD[31m"},
      {"tab\tcr\rlf\n kept", "tab\tcr\rlf\n kept"},
      {"\x1b=starts with ESC", "\uFFFD=starts with ESC"},
      {"张伟 \u00a0é", "张伟 \u00a0é"},
      // Signs behind blanks and invisible characters, and in other widths.
      {"  =1+1", "'  =1+1"},
      {"\u00a0+cmd", "'\u00a0+cmd"},
      {"\u200b\ufeff\u2060-2", "'\u200b\ufeff\u2060-2"},
      {"\u3000@SUM(A1)", "'\u3000@SUM(A1)"},
      {"\uff1dHYPERLINK(1)", "'\uff1dHYPERLINK(1)"},
      {"\ufe66cmd", "'\ufe66cmd"},
      {"\uff0b1 \ufe62 \uff0d \ufe63", "'\uff0b1 \ufe62 \uff0d \ufe63"},
      {" \uff20x \ufe6b", "' \uff20x \ufe6b"},
      {"  plain =1", "  plain =1"},
      // Direction controls become U+FFFD; behind one, a sign still counts.
      {"\u202e=1", "'\uFFFD=1"},
      {"evil\u202egpj.exe \u2066x\u2069", "evil\uFFFDgpj.exe \uFFFDx\uFFFD"},
      {"mark\u200e gone \u200f and \u061c", "mark\uFFFD gone \uFFFD and \uFFFD"},
  }};
  // Note the contrast in the cases. After ESC, which turns into a visible U+FFFD, a following = is
  // not prefixed. After U+202E the = still gets the apostrophe, even though U+202E itself is also
  // replaced.
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(detail::spreadsheet_text(text), expected) << text;
  }
}

// What a spreadsheet passes over before it looks for a formula's sign is
// decided by Unicode properties: every kind of leading character, before
// every sign, is neutralised; a visible character before the sign keeps the
// cell as it is.
TEST(CsvText, ASignBehindAnyUnseenLeadingCharacterIsNeutralised) {
  // Each entry pairs a label, used only in failure messages, with a leading string. The strings
  // come from the space, format, nonspacing-mark and enclosing-mark classes, fillers, a blank
  // pattern and a line feed. The last entry mixes several of them.
  const std::vector<std::pair<const char*, std::string>> leads = {
      {"ogham space mark (Zs)", "\u1680"},
      {"tag letter A (Cf)", "\U000E0041"},
      {"interlinear annotation anchor (Cf)", "\uFFF9"},
      {"combining grapheme joiner (Mn)", "\u034F"},
      {"Hangul filler", "\u3164"},
      {"braille pattern blank", "\u2800"},
      {"variation selector 16 (Mn)", "\uFE0F"},
      {"combining enclosing circle (Me)", "\u20DD"},
      {"paragraph separator (Zp)", "\u2029"},
      {"line feed", "\n"},
      {"a run of them", " \u1680\u034F\u3164\U000E0041"},
  };
  // Every lead is tried before every sign, including U+2212. The expected text is the whole cell
  // with one apostrophe in front, lead kept intact.
  for (const auto& [name, lead] : leads) {
    for (const std::string sign : {"=", "+", "-", "@", "\u2212"}) {
      const std::string cell = lead + sign + "1+1";
      EXPECT_EQ(detail::spreadsheet_text(cell), "'" + cell) << name << " before " << sign;
    }
  }
  // The minus sign and its raised and lowered forms are signs themselves.
  for (const std::string sign : {"\u2212", "\u207B", "\u208B", "\u207A", "\u208C"}) {
    // The superscript and subscript minus and plus forms count as signs even with nothing in front
    // of them.
    EXPECT_EQ(detail::spreadsheet_text(sign + "5"), "'" + sign + "5") << sign;
  }
  // A visible character before the sign keeps the cell unchanged: a letter, a digit, a bracket, a
  // middle dot, a circled letter, #, or a letter carrying a combining accent. An en dash and a
  // bullet are not signs. A cell already starting with an apostrophe is not prefixed again, and
  // the empty cell stays empty.
  const std::vector<std::string> untouched = {
      "A-1",       "x=1",      "é=1", "张=1", "\u2013 dash note", "1+1", "(=1)",       "\u00B7=1",
      "a\u0301=1", "\u24B6=1", "#=1", "'=1",  "\u2022 - item",    "",    "plain text",
  };
  for (const std::string& cell : untouched) {
    EXPECT_EQ(detail::spreadsheet_text(cell), cell) << cell;
  }
}

// Members are built in declaration order, so folder_ exists before conn_ opens ti.db inside it.
// They are destroyed in reverse, so the connection goes first.
class CsvExports : public ::testing::Test {
 protected:
  CsvExports() : conn_(db::Connection::open(folder_ / "ti.db")) {
    // The schema must exist before the seed's INSERTs can run.
    db::ensure_schema(conn_);
    conn_.exec(kExportSeed);
  }

  // Every call rewrites the same out.csv and reads it back. Several calls in one test therefore
  // each see only their own output.
  std::string items(std::uint64_t limit, bool include_junk) {
    export_items_csv(conn_, folder_ / "out.csv", limit, include_junk, kExportNow);
    return test::read_text_file(folder_ / "out.csv");
  }

  std::string recent_iocs(std::uint64_t limit, bool include_junk) {
    export_recent_iocs_csv(conn_, folder_ / "iocs.csv", limit, include_junk, kExportNow);
    return test::read_text_file(folder_ / "iocs.csv");
  }

  // A limit of 100000 is far above the seed's row count, so only the day count and the junk flag
  // bound the rows. now is fixed to kExportNow, so results never depend on the clock.
  ExportWindow window(std::int64_t days, bool include_junk = false) const {
    return {.days = days, .include_junk = include_junk, .limit = 100000, .now = kExportNow};
  }

  testing::TempFolder folder_;
  db::Connection conn_;
};

TEST_F(CsvExports, ItemsOfTheLastFourteenDaysNewestFirst) {
  // The expected text lives in the named golden file.
  testing::expect_golden(items(1000, false), "publish/export_items.csv");
}

TEST_F(CsvExports, ItemsWithJunkAndLimits) {
  // Only with include_junk does item 4 appear. Its empty country and summary come out as empty
  // fields, with no quotes.
  const std::string with_junk = items(1000, true);
  EXPECT_THAT(with_junk, HasSubstr("\n2024-05-12T00:00:00+00:00,Junk Feed,Junk,x,,Medium,"
                                   "https://junk.example/c,\n"));
  // A limit of zero still writes the header line.
  EXPECT_EQ(items(0, false),
            "published_at,source,title,author,country,confidence,item_url,summary\n");
  // Two rows are a prefix of the full output, so the limit cuts a newest-first list. They are item
  // 3 (published 05-15 10:00) and item 6, whose unreadable published text falls back to first-seen
  // 05-14 12:00. Item 1, published 05-14 08:00, comes third.
  const std::string two = items(2, false);
  EXPECT_EQ(items(1000, false).substr(0, two.size()), two);
  EXPECT_THAT(two, HasSubstr("https://odd.example/e"));
  EXPECT_THAT(two, ::testing::Not(HasSubstr("https://labs.example/apt29")));
  // The largest limit neither wraps nor fails; it gives the same text as 1000 because the seed
  // holds fewer rows.
  EXPECT_EQ(items(UINT64_MAX, false), items(1000, false));
}

TEST_F(CsvExports, RecentIpAndDigestIndicatorsOnly) {
  // With a limit of one, the newest item's (item 3's) sha256 comes first. Its title keeps its
  // leading blanks, unquoted.
  testing::expect_golden(recent_iocs(5000, false), "publish/export_iocs.csv");
  const std::string with_junk = recent_iocs(5000, true);
  // The junk item's sha1 shows up only when junk is included.
  EXPECT_THAT(with_junk, HasSubstr("sha1,da39a3ee5e6b4b0d3255bfef95601890afd80709,Junk Feed,"));
  EXPECT_EQ(recent_iocs(1, false),
            "type,value,source,title,published_at,country,confidence\n"
            "sha256,e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855,Wide News,"
            "  leading blanks,2024-05-15T10:00:00+00:00,CN,Low\n");
}

TEST_F(CsvExports, AnExistingFileIsReplaced) {
  // The file is pre-filled with 100000 bytes. After a header-only export its size equals the
  // header alone, so the old content is fully gone, not partly overwritten.
  const auto path = folder_.write("out.csv", std::string(100000, 'x'));
  EXPECT_EQ(items(0, false).size(),
            std::string_view("published_at,source,title,author,country,confidence,item_url,"
                             "summary\n")
                .size());
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(CsvExports, AutoExportFilesFollowTheirDayWindow) {
  // Seven days from kExportNow reach back to 05-08 12:00.
  write_articles_csv(conn_, folder_ / "a7.csv", window(7));
  testing::expect_golden(test::read_text_file(folder_ / "a7.csv"), "publish/articles_7d.csv");
  // Sixty days with junk take in item 4 (junk), item 8 (nine days old) and item 5 (1 April, about
  // 44 days back). Item 7, with no time at all, never appears.
  write_articles_csv(conn_, folder_ / "a30.csv", window(60, true));
  const std::string wide = test::read_text_file(folder_ / "a30.csv");
  for (const char* url :
       {"https://junk.example/c", "https://week.example/g", "https://old.example/d"}) {
    EXPECT_THAT(wide, HasSubstr(url));
  }
  EXPECT_THAT(wide, ::testing::Not(HasSubstr("https://none.example/f")));

  write_iocs_csv(conn_, folder_ / "i7.csv", window(7));
  testing::expect_golden(test::read_text_file(folder_ / "i7.csv"), "publish/iocs_7d.csv");
  write_iocs_csv(conn_, folder_ / "i14.csv", window(14));
  // A 14-day auto-export of indicators gives exactly the text of the recent-indicator export.
  EXPECT_EQ(test::read_text_file(folder_ / "i14.csv"), recent_iocs(100000, false));
}

TEST_F(CsvExports, ANegativeDayCountMatchesNothing) {
  // A negative day count yields only the header, even with junk included. This articles header has
  // a first_seen_at column that the items export lacks.
  write_articles_csv(conn_, folder_ / "neg.csv", window(-5, true));
  EXPECT_EQ(test::read_text_file(folder_ / "neg.csv"),
            "published_at,first_seen_at,source,title,author,country,confidence,item_url\n");
}

TEST_F(CsvExports, EveryIndicatorWithItsEnrichmentSortedByTypeAndValue) {
  // The two nested folders do not exist yet and must be created by export_ioc_csv.
  const auto path = folder_ / "exports" / "nested" / "iocs.csv";
  // The return value is the number of indicator rows written: all 12 of the seed's, including cve,
  // url and domain types that the recent export leaves out.
  EXPECT_EQ(export_ioc_csv(conn_, path), 12u);
  testing::expect_golden(test::read_text_file(path), "publish/export_ioc_csv.csv");
}

// Every file, auto-export's too, neutralises text cells only; numbers and
// the database keep the values as stored.
TEST_F(CsvExports, SpreadsheetFilesNeutraliseTextCellsOnly) {
  // Item 1 gets a formula title and a summary holding BEL, ESC and [31m. An ip value starting with
  // a minus is added, with enrichment holding negative numbers and an @-tag.
  conn_.exec(R"sql(
    UPDATE items SET title = '=HYPERLINK("http://evil.example/x","open")',
                     summary = 'bell' || char(7) || char(27) || '[31m' WHERE id = 1;
    INSERT INTO iocs(id, item_id, type, value) VALUES (20, 1, 'ip', '-1.2.3.4');
    INSERT INTO ioc_enrichment(ioc, ioc_type, vt_score, vt_hits, anyrun_tags)
      VALUES ('-1.2.3.4', 'ip', -5, -1, '@tag');
  )sql");
  const std::string items_csv = items(1000, false);
  // The title is neutralised first, then CSV-quoted for its comma and quotes, so the apostrophe
  // sits inside the opening quote.
  EXPECT_THAT(items_csv, HasSubstr(",Example Labs,\"'=HYPERLINK(\"\"http://evil.example/x\"\","
                                   "\"\"open\"\")\",Jane Roe,"));
  // BEL and ESC each become U+FFFD. The summary needs no quoting, since it has no comma, quote or
  // line break.
  EXPECT_THAT(items_csv, HasSubstr(",bell\uFFFD\uFFFD[31m\n"));
  EXPECT_THAT(recent_iocs(5000, false), HasSubstr("\nip,'-1.2.3.4,Example Labs,\"'=HYPERLINK("));

  export_ioc_csv(conn_, folder_ / "all.csv");
  // The scores -5 and -1 stay as stored because numeric cells are not neutralised, while the ip
  // value and the tag text are.
  EXPECT_THAT(test::read_text_file(folder_ / "all.csv"), HasSubstr("\nip,'-1.2.3.4,-5,-1,'@tag,,"));

  write_iocs_csv(conn_, folder_ / "auto.csv", window(14));
  EXPECT_THAT(test::read_text_file(folder_ / "auto.csv"),
              HasSubstr("\nip,'-1.2.3.4,Example Labs,\"'=HYPERLINK("));
  // Neutralising happens only on output; the database keeps the formula title exactly as written.
  auto stored = conn_.prepare("SELECT title FROM items WHERE id = 1");
  ASSERT_TRUE(stored.step());
  EXPECT_EQ(stored.column_text(0), "=HYPERLINK(\"http://evil.example/x\",\"open\")");
}

// Unlike export_ioc_csv, export_items_csv does not create folders. It throws a system_error whose
// text names the path, and no folder is left behind.
TEST_F(CsvExports, AMissingFolderFailsBeforeAnythingIsWritten) {
  const auto path = folder_ / "missing" / "out.csv";
  try {
    export_items_csv(conn_, path, 10, false, kExportNow);
    FAIL() << "no error";
  } catch (const std::system_error& error) {
    EXPECT_THAT(error.what(), HasSubstr("missing/out.csv"));
  }
  EXPECT_FALSE(std::filesystem::exists(folder_ / "missing"));
}

TEST_F(CsvExports, AQueryThatCannotRunLeavesTheFileAlone) {
  const auto path = folder_.write("keep.csv", "old\n");
  // Without ioc_enrichment, the query of export_ioc_csv cannot run and throws db::Error.
  conn_.exec("DROP TABLE ioc_enrichment");
  EXPECT_THROW(export_ioc_csv(conn_, path), db::Error);
  // The item tables are dropped so that the items export and the indicator auto-export also fail
  // in their queries.
  conn_.exec(
      "DROP TABLE iocs; DROP TABLE item_tags; DROP TABLE item_techniques; DROP TABLE artifacts;"
      "DROP TABLE item_cves; DROP TABLE item_malware; DROP TABLE items");
  EXPECT_THROW(export_items_csv(conn_, path, 10, false, kExportNow), db::Error);
  EXPECT_THROW(write_iocs_csv(conn_, path, window(14)), db::Error);
  // After all three failures the file still holds its old text.
  EXPECT_EQ(test::read_text_file(path), "old\n");
}

}  // namespace
}  // namespace zelvo::publish
