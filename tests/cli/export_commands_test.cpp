// export, export-iocs, export-stix and export-iocs-csv through the built
// program on a seeded database.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/other_user.hpp"
#include "support/sandbox.hpp"
#include "support/stix_schema.hpp"
#include "support/temp_folder.hpp"

namespace zelvo {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class ExportCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    box.add_config("feeds.yaml", "feeds: []\n");
    box.add_config("attack_map.yaml", "[]\n");
    // Times relative to the real clock, since the program reads it.
    box.seed_database(R"sql(
      INSERT INTO items(id, source, source_url, item_url, title, published_at, first_seen_at,
                        summary) VALUES
        (1, 'Blog', 'https://blog.example/feed', 'https://blog.example/1', 'Loader, "new"',
         strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', '-2 hours'), datetime('now', '-1 hours'),
         'two
lines'),
        (2, 'Old', 'https://old.example/feed', 'https://old.example/2', 'Old', NULL,
         datetime('now', '-20 days'), NULL);
      INSERT INTO iocs(item_id, type, value, first_seen_at) VALUES
        (1, 'ip', '185.220.101.5', datetime('now')), (1, 'domain', 'evil.example', NULL),
        (1, 'cve', 'CVE-2024-3400', NULL), (1, 'ip', '2001:db8::5', NULL),
        (2, 'md5', 'd41d8cd98f00b204e9800998ecf8427e', NULL);
      INSERT INTO ioc_enrichment(ioc, ioc_type, vt_score, vt_hits, first_seen) VALUES
        ('185.220.101.5', 'ip', 40, 8, '2024-01-01T00:00:00Z'), ('evil.example', 'domain', 15, 3, NULL),
        ('CVE-2024-3400', 'cve', 100, 25, NULL), ('2001:db8::5', 'ip', 10, 2, NULL);
    )sql");
  }

  test::Sandbox box;
};

TEST_F(ExportCommands, ItemsAndRecentIndicatorsAsCsv) {
  // With no --out, the items export goes to output.csv in the working folder.
  const auto items = box.run({"export"});
  ASSERT_EQ(items.status, 0) << items.err;
  EXPECT_EQ(items.out, "[+] Exported to output.csv\n");
  const std::string csv = box.read_file("output.csv");
  EXPECT_THAT(csv, StartsWith("published_at,source,title,author,country,confidence,item_url,"
                              "summary\n"));
  // The title has a comma and quotes, so it is wrapped in quotes with each inner quote doubled.
  // The two-line summary stays inside one quoted field.
  EXPECT_THAT(csv, HasSubstr(",Blog,\"Loader, \"\"new\"\"\",,,,https://blog.example/1,\"two\n"
                             "lines\"\n"));
  // Item 2 was first seen 20 days ago, and the test expects it to be left out.
  EXPECT_THAT(csv, ::testing::Not(HasSubstr("old.example")));

  const auto iocs = box.run({"export-iocs", "--out", "./recent.csv", "--limit", "10"});
  ASSERT_EQ(iocs.status, 0) << iocs.err;
  EXPECT_EQ(iocs.out, "[+] Exported IOCs to ./recent.csv\n");
  const std::string recent = box.read_file("recent.csv");
  EXPECT_THAT(recent, HasSubstr("\nip,185.220.101.5,Blog,\"Loader, \"\"new\"\"\","));
  EXPECT_THAT(recent, ::testing::Not(HasSubstr("evil.example")));
}

TEST_F(ExportCommands, CsvIntoAMissingFolderFails) {
  // The folder nowhere does not exist, and the export must not create it. The run ends with status
  // 1 and no standard output.
  const auto run = box.run({"export", "--out", "nowhere/out.csv"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(run.err, HasSubstr("Error: cannot write nowhere/out.csv: No such file or directory"));
  EXPECT_FALSE(box.has_file("nowhere"));
}

// Standard output redirected to a file: the export lands where the shell's
// descriptor stands, between what the file held and the program's own line.
TEST_F(ExportCommands, CsvToStandardOutputKeepsWhatTheRedirectionHeld) {
  constexpr std::string_view kHeader = "type,value,source,title,published_at,country,confidence\n";
  // >> appends after the line earlier, while > truncates the file first, so only the append case
  // keeps that line.
  for (const std::string redirect : {">>", ">"}) {
    box.write_file("out.txt", "earlier\n");
    // The shell prints before to the captured output. Then exec runs the program with standard
    // output sent to out.txt, so /dev/stdout names that file.
    const auto run = box.run_in_shell("echo before; exec \"$@\" " + redirect + " out.txt",
                                      {"export-iocs", "--out", "/dev/stdout"});
    ASSERT_EQ(run.status, 0) << redirect << run.err;
    EXPECT_EQ(run.out, "before\n") << redirect;
    const std::string text = box.read_file("out.txt");
    const std::string kept = redirect == ">>" ? "earlier\n" : "";
    EXPECT_THAT(text, StartsWith(kept + std::string(kHeader))) << redirect;
    EXPECT_THAT(text, HasSubstr("\nip,185.220.101.5,Blog,")) << redirect;
    // The program's confirmation line follows the CSV in the same file, so neither write overwrote
    // the other.
    EXPECT_THAT(text, ::testing::EndsWith("\n[+] Exported IOCs to /dev/stdout\n")) << redirect;
  }
}

// In a sticky folder everyone may write, nobody plants the export's name as
// a link to a file of root: the export fails and the file stays as it was.
TEST_F(ExportCommands, ALinkAnotherUserPlantedIsNotWrittenThrough) {
  // Acting as the user nobody needs root, and without it the test is skipped.
  if (!test::can_act_as_nobody()) GTEST_SKIP() << test::kNeedsRoot;
  const testing::TempFolder shared;
  // The folder is world-writable with the sticky bit set, like a shared temporary folder.
  std::filesystem::permissions(shared.path(),
                               std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
  const auto victim = box.write_file("victim.conf", "root's own\n").string();
  const std::string link = (shared / "report.csv").string();
  // The user nobody makes the link, so its owner differs from the user running the export.
  ASSERT_EQ(test::as_nobody([&] { return ::symlink(victim.c_str(), link.c_str()); }), 0);
  // Each of the four export commands must refuse the same link and leave victim.conf unchanged.
  for (const char* command : {"export", "export-iocs", "export-iocs-csv", "export-stix"}) {
    const auto run = box.run({command, "--out", link});
    EXPECT_EQ(run.status, 1) << command;
    EXPECT_THAT(run.err, HasSubstr("Error: cannot write " + link + ": the symbolic link " + link +
                                   " belongs to another user, so it is not followed"))
        << command;
    EXPECT_EQ(box.read_file("victim.conf"), "root's own\n") << command;
  }
}

// The exports that make their missing folders make none through nobody's
// link to a folder of root.
TEST_F(ExportCommands, NoFolderIsMadeThroughALinkAnotherUserPlanted) {
  if (!test::can_act_as_nobody()) GTEST_SKIP() << test::kNeedsRoot;
  const testing::TempFolder shared;
  std::filesystem::permissions(shared.path(),
                               std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
  const testing::TempFolder victim;
  // The link to the folder victim sits in the shared folder, and the exports are asked to write
  // below it in made/.
  const std::string link = (shared / "sub").string();
  ASSERT_EQ(test::as_nobody([&] { return ::symlink(victim.path().c_str(), link.c_str()); }), 0);
  for (const char* command : {"export-iocs-csv", "export-stix"}) {
    const auto run = box.run({command, "--out", link + "/made/out.json"});
    EXPECT_EQ(run.status, 1) << command;
    EXPECT_THAT(run.err, HasSubstr("Error: filesystem error: cannot create directories: the "
                                   "symbolic link " +
                                   link +
                                   " belongs to another user, so it is not followed: "
                                   "Permission denied [" +
                                   link + "/made]"))
        << command;
    // Nothing may appear in victim through the link.
    EXPECT_FALSE(std::filesystem::exists(victim / "made")) << command;
  }
}

TEST_F(ExportCommands, StixBundleInTheDefaultFolderPassesTheSchemas) {
  const auto run = box.run({"export-stix"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "[+] Exported STIX 2.1 bundle: exports/iocs_stix.json\n");
  // The bundle holds the vulnerability, then the domain, then 185.220.101.5. The md5, which has no
  // enrichment row, does not appear either.
  const auto bundle = nlohmann::json::parse(box.read_file("exports/iocs_stix.json"));
  ASSERT_EQ(bundle["objects"].size(), 3u);  // the two-hit IPv6 address is left out
  EXPECT_EQ(bundle["objects"][0]["type"], "vulnerability");
  EXPECT_EQ(bundle["objects"][1]["pattern"], "[domain-name:value = 'evil.example']");
  // The first_seen value 2024-01-01T00:00:00Z from ioc_enrichment is written with milliseconds
  // added.
  EXPECT_EQ(bundle["objects"][2]["x_zelvo_first_seen"], "2024-01-01T00:00:00.000Z");
  // check_stix_bundles runs the schema check on the written file, and it must exit 0.
  const auto check = test::check_stix_bundles({box.work_dir() / "exports/iocs_stix.json"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

TEST_F(ExportCommands, IocCsvCreatesItsFolderToo) {
  // With no --out, the file goes to exports/iocs.csv, and the exports folder is created as it is
  // for the STIX export.
  const auto run = box.run({"export-iocs-csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "[+] Exported IOC CSV: exports/iocs.csv\n");
  // Rows are ordered by type, then value. The md5 has no enrichment row, so its enrichment columns
  // are empty.
  EXPECT_EQ(box.read_file("exports/iocs.csv"),
            "type,value,vt_score,vt_hits,anyrun_tags,hybrid_tags,first_seen,last_seen\n"
            "cve,CVE-2024-3400,100,25,,,,\n"
            "domain,evil.example,15,3,,,,\n"
            "ip,185.220.101.5,40,8,,,2024-01-01T00:00:00Z,\n"
            "ip,2001:db8::5,10,2,,,,\n"
            "md5,d41d8cd98f00b204e9800998ecf8427e,,,,,,\n");
}

}  // namespace
}  // namespace zelvo
