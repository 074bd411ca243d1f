// The weekly report: its text on an empty and on a seeded database (golden
// files), the windows of its queries, its failures, the Markdown escaping,
// the exported file and the window's buttons in headless frames.
#include "desktop/data/weekly_report.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "../console_database.hpp"
#include "../current_folder.hpp"
#include "../headless_frames.hpp"
#include "desktop/data/markdown_text.hpp"
#include "desktop/jobs/job_channel.hpp"
#include "desktop/weekly/weekly_window.hpp"
#include "support/golden.hpp"
#include "support/other_user.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::desktop {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::ConsoleDatabase;
using testing_support::CurrentFolder;
using testing_support::HeadlessFrames;
namespace fs = std::filesystem;

// The report's week ends here: it starts 2030-05-25 12:00:00.
const UtcTime kNow = *parse_rfc3339("2030-06-01T12:00:00Z");

// Items around the week's edges, their indicators, techniques, CVEs and
// families (see the golden file for what each line of the report counts).
constexpr const char* kSeed = R"sql(
INSERT INTO items (id, source, source_url, item_url, title, published_at, first_seen_at,
                   is_junk, confidence, summary) VALUES
  (1, 'Vendor A', 'https://a.example', 'https://a.example/1', 'Ransomware *hits* [bank]',
   '2030-05-31T10:00:00Z', NULL, 0, 'High', 'Short summary.'),
  (2, 'Vendor A', 'https://a.example', 'https://a.example/2 (update)', 'Loader update',
   '2030-05-30 08:00:00', NULL, 0, 'Medium', '   '),
  (3, '   ', 'https://c.example', 'javascript:alert(1)', 'Odd <script>',
   '2030-05-29T09:00:00+00:00', NULL, 0, 'High', NULL),
  (4, 'News B', 'https://b.example', 'https://b.example/4', 'Old news',
   '2030-04-01T00:00:00Z', NULL, 0, 'High', 'old'),
  (5, 'News B', 'https://b.example', 'https://b.example/5', 'Boundary day',
   '2030-05-25T08:00:00Z', NULL, 0, 'High', NULL),
  (6, 'News B', 'https://b.example', 'https://b.example/6', 'Junk item',
   '2030-05-31T00:00:00Z', NULL, 1, 'Medium', NULL),
  (7, 'News B', 'https://b.example', '', 'No address
on two lines', '2030-05-28T06:00:00Z', NULL, 0, 'High', NULL),
  (8, 'News C', 'https://n.example', 'https://n.example/8', 'Never published',
   NULL, '2030-05-31 00:00:00', 0, 'High', NULL);
INSERT INTO iocs (item_id, type, value, first_seen_at) VALUES
  (1, 'ip', '203.0.113.5', '2030-05-31T10:00:00Z'),
  (1, 'url', 'http://evil.example/x', '2030-05-31 11:00:00'),
  (1, 'md5', 'd41d8cd98f00b204e9800998ecf8427e', '2030-05-30T00:00:00Z'),
  (4, 'ip', '198.51.100.7', '2030-05-30T00:00:00Z'),
  (2, 'sha256', 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855',
   '2030-01-01T00:00:00Z'),
  (3, 'domain', 'no-date.example', NULL);
INSERT INTO item_techniques (item_id, technique_id, technique_name) VALUES
  (1, 'T1566', 'Phishing'), (2, 'T1566', 'Phishing'), (3, 'T1059', ''),
  (2, 'T1059', 'Command and Scripting Interpreter'), (4, 'T1190', 'Exploit Public-Facing App');
INSERT INTO item_cves (item_id, cve) VALUES
  (1, 'cve-2030-0001'), (2, 'CVE-2030-0001'), (5, 'CVE-2030-0002'), (6, 'CVE-2030-0003'),
  (4, 'CVE-2029-9999');
INSERT INTO item_malware (item_id, family) VALUES
  (1, ' LockBit '), (2, 'LockBit'), (3, '   '), (7, 'Agent_Tesla'), (6, 'JunkFamily');
)sql";

// Turns a failure into text starting "error: " so that a golden comparison shows the error rather
// than throwing.
std::string report_of(const fs::path& db_path) {
  auto outcome = build_weekly_report(db_path, kNow);
  if (auto* error = std::get_if<JobError>(&outcome)) return "error: " + error->text;
  return std::get<std::string>(outcome);
}

// The reverse of report_of: the error text, or "no error" when the report was built.
std::string error_of(const fs::path& db_path) {
  auto outcome = build_weekly_report(db_path, kNow);
  if (auto* error = std::get_if<JobError>(&outcome)) return error->text;
  return "no error";
}

// Reads in binary so that the comparison with the report text is byte for byte.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(WeeklyReport, OfAnEmptyDatabaseHasOnlyTheFixedLines) {
  ConsoleDatabase base;
  zelvo::testing::expect_golden(report_of(base.path()), "desktop/weekly_empty.md");
}

TEST(WeeklyReport, OfASeededDatabaseMatchesItsGoldenFile) {
  ConsoleDatabase base;
  base.db().connection().exec(kSeed);
  zelvo::testing::expect_golden(report_of(base.path()), "desktop/weekly_seeded.md");
}

// The techniques and malware sections simply vanish once their tables are gone. In the CVE line,
// "cve-2030-0001" and "CVE-2030-0001" count as one CVE with 2. Item 5, published on the week's
// first day, counts, while the junk item 6 and the old item 4 do not.
TEST(WeeklyReport, OptionalSectionsFailSilentlyRequiredOnesEndTheReport) {
  ConsoleDatabase base;
  base.db().connection().exec(kSeed);
  base.db().connection().exec("DROP TABLE item_techniques; DROP TABLE item_malware;");
  const std::string report = report_of(base.path());
  EXPECT_THAT(report, Not(HasSubstr("Top MITRE techniques")));
  EXPECT_THAT(report, Not(HasSubstr("Top malware")));
  EXPECT_THAT(report, HasSubstr("- Top CVEs: CVE-2030-0001 (2), CVE-2030-0002 (1)\n"));

  // The indicators are required: without their table the whole build fails with the error of its
  // "count" query.
  base.db().connection().exec("DROP TABLE iocs;");
  EXPECT_EQ(error_of(base.path()), "count: no such table: iocs");
}

// A missing path fails while its canonical path is resolved, and the file is not created as a side
// effect.
TEST(WeeklyReport, FailsOnAMissingFileWithoutCreatingIt) {
  zelvo::testing::TempFolder folder;
  const fs::path missing = folder / "gone.db";
  EXPECT_THAT(error_of(missing), ::testing::StartsWith("canonicalize(" + missing.string() + "): "));
  EXPECT_FALSE(fs::exists(missing));

  // A file of 4096 'x' bytes is not an SQLite database, so the build fails at its first count
  // query.
  folder.write("not-a-db", std::string(4096, 'x'));
  EXPECT_THAT(error_of(folder / "not-a-db"), HasSubstr("count: "));
}

// Every markup character gets a backslash and a backslash is doubled. A newline becomes a space,
// and so do \r and \t each, hence the two spaces. Link destinations percent-encode spaces and
// parentheses, a bare http host gets a slash, and other schemes and empty text give nullopt.
TEST(MarkdownText, EscapesInlineMarkupAndLinksOnlyWebAddresses) {
  EXPECT_EQ(markdown_inline_text("a *b* _c_ [d](e) `f` <g> |h| ~i~ \\j"),
            "a \\*b\\* \\_c\\_ \\[d\\](e) \\`f\\` \\<g\\> \\|h\\| \\~i\\~ \\\\j");
  EXPECT_EQ(markdown_inline_text("two\nlines\r\tand tab"), "two lines  and tab");
  EXPECT_EQ(markdown_link_destination("https://a.example/x (1)"), "https://a.example/x%20%281%29");
  EXPECT_EQ(markdown_link_destination("http://a.example"), "http://a.example/");
  EXPECT_EQ(markdown_link_destination("javascript:alert(1)"), std::nullopt);
  EXPECT_EQ(markdown_link_destination("file:///etc/passwd"), std::nullopt);
  EXPECT_EQ(markdown_link_destination(""), std::nullopt);
}

// ISO weeks cross years: Monday 2025-12-29 is 2026-W01 and Sunday 2021-01-03 is 2020-W53. The file
// goes in a "reports" folder beside the database, and a bare name puts it under "./reports".
TEST(WeeklyReportFile, IsNamedForTheIsoWeekBesideTheDatabase) {
  EXPECT_EQ(weekly_report_file_name(*parse_rfc3339("2025-12-29T00:00:00Z")), "weekly-2026-W01.md");
  EXPECT_EQ(weekly_report_file_name(*parse_rfc3339("2021-01-03T23:59:59Z")), "weekly-2020-W53.md");
  EXPECT_EQ(weekly_report_file_name(*parse_rfc3339("2030-03-05T12:00:00Z")), "weekly-2030-W10.md");
  EXPECT_EQ(weekly_report_path("/data/ti.db", kNow), fs::path("/data/reports/weekly-2030-W22.md"));
  EXPECT_EQ(weekly_report_path("ti.db", kNow), fs::path("./reports/weekly-2030-W22.md"));
}

class WeeklyWindow : public HeadlessFrames {
 protected:
  // Uses the frames' clock, so the name matches the one the window's export computes.
  fs::path exported() const {
    return base.folder() / "reports" / weekly_report_file_name(testing_support::kFrameNow);
  }
};

TEST_F(WeeklyWindow, BuildsTheReportCopiesItAndExportsIt) {
  base.db().connection().exec(kSeed);
  next_frame();
  click("weekly");
  EXPECT_TRUE(app.weekly.open);
  frames_until([&] { return !app.weekly.busy; });
  ASSERT_FALSE(app.weekly.error.has_value()) << *app.weekly.error;
  EXPECT_EQ(app.weekly.markdown, report_of(base.path()));

  // While a report is built the export is disabled: nothing is written. The
  // build is held here, so the click meets it running.
  auto [finish, building] = make_job_channel<TextOutcome>();
  app.weekly.busy = true;
  app.weekly.rx = std::move(building);
  click("weekly:export");
  EXPECT_FALSE(fs::exists(exported()));
  std::move(finish).send(TextOutcome(app.weekly.markdown));
  frames_until([&] { return !app.weekly.busy; });

  click("weekly:copy");
  EXPECT_EQ(std::string(ImGui::GetClipboardText()), app.weekly.markdown);

  click("weekly:export");
  EXPECT_EQ(read_file(exported()), app.weekly.markdown);
  EXPECT_EQ(app.toast.text, "Export completed");

  // Exported again over a private file of another group: it stays so.
  const gid_t group = ::geteuid() == 0 ? 65534 : ::getegid();
  ASSERT_EQ(::chmod(exported().c_str(), 0600), 0);
  ASSERT_EQ(::chown(exported().c_str(), static_cast<uid_t>(-1), group), 0);
  click("weekly:export");
  struct stat info {};
  ASSERT_EQ(::stat(exported().c_str(), &info), 0);
  // After the second export the file keeps mode 0600 and its group, yet holds the new text.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(info.st_gid, group);
  EXPECT_EQ(read_file(exported()), app.weekly.markdown);

  click("weekly:close");
  EXPECT_FALSE(app.weekly.open);
}

// "Regenerate" empties the text at once, before the build ends. A failed build leaves it empty and
// shows the error.
TEST_F(WeeklyWindow, ANewRunEmptiesTheTextAndAFailedRunShowsItsError) {
  next_frame();
  click("weekly");
  frames_until([&] { return !app.weekly.busy; });
  EXPECT_THAT(app.weekly.markdown, HasSubstr("# Weekly Report (UTC)"));

  base.db().connection().exec("DROP TABLE items");
  click("weekly:regenerate");
  EXPECT_EQ(app.weekly.markdown, "");
  frames_until([&] { return !app.weekly.busy; });
  EXPECT_EQ(app.weekly.error, "count: no such table: items");
  EXPECT_EQ(app.weekly.markdown, "");
  // An empty report is never exported over an earlier file.
  export_weekly_report(app, testing_support::kFrameNow, clock);
  EXPECT_FALSE(fs::exists(exported()));
  EXPECT_FALSE(app.toast.text.has_value());
}

// A plain file named "reports" makes creating the folder fail; a folder at the report's own path
// makes the write fail.
TEST_F(WeeklyWindow, ExportFailuresAndABareDatabaseName) {
  app.weekly.markdown = "# report\n";
  base.folder().write("reports", "a file where the folder goes");
  export_weekly_report(app, testing_support::kFrameNow, clock);
  ASSERT_TRUE(app.weekly.error.has_value());
  EXPECT_THAT(*app.weekly.error, ::testing::StartsWith("mkdir reports: "));
  fs::remove(base.folder() / "reports");

  fs::create_directories(exported());  // a folder where the file goes
  export_weekly_report(app, testing_support::kFrameNow, clock);
  EXPECT_THAT(*app.weekly.error, ::testing::StartsWith("write " + exported().string() + ": "));
  fs::remove(exported());

  // The bare name "ti.db" is resolved against the current folder, which is set to the database's
  // folder here.
  CurrentFolder here(base.folder().path());
  app.db_path = "ti.db";
  export_weekly_report(app, testing_support::kFrameNow, clock);
  EXPECT_EQ(read_file(exported()), "# report\n");
}

// A database in a shared folder (sticky, everyone may write): nobody's link
// named "reports" leads no folder and no report to where it points.
TEST_F(WeeklyWindow, NoReportIsWrittenThroughALinkAnotherUserPlanted) {
  // Planting the link as another user needs root, to act as nobody.
  if (!test::can_act_as_nobody()) GTEST_SKIP() << test::kNeedsRoot;
  const testing::TempFolder shared;
  // The folder is open for everyone to write, with the sticky bit set.
  fs::permissions(shared.path(), fs::perms::all | fs::perms::sticky_bit);
  const testing::TempFolder victim;
  const std::string link = (shared / "reports").string();
  const std::string target = (victim / "made").string();
  // Nobody's link "reports" points into another folder; the export refuses to create the folder
  // through it, so nothing appears at the target and no toast is shown.
  ASSERT_EQ(test::as_nobody([&] { return ::symlink(target.c_str(), link.c_str()); }), 0);
  app.db_path = shared / "ti.db";
  app.weekly.markdown = "# report\n";
  export_weekly_report(app, testing_support::kFrameNow, clock);
  EXPECT_EQ(app.weekly.error, "mkdir reports: Permission denied");
  EXPECT_FALSE(fs::exists(victim / "made"));
  EXPECT_FALSE(app.toast.text.has_value());
}

}  // namespace
}  // namespace zelvo::desktop
