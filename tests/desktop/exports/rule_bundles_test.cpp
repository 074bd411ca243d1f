// The YARA and Snort bundle exports: one file per rule named from the rule's
// cleaned name, the bundle with its separators, names that try to leave the
// export folder, and the failures the toolbar reports.
#include "desktop/data/rule_bundles.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "../console_database.hpp"
#include "../current_folder.hpp"
#include "desktop/exports/rule_export.hpp"

namespace zelvo::desktop {
namespace {

using ::testing::HasSubstr;
using testing_support::ConsoleDatabase;
using testing_support::CurrentFolder;
namespace fs = std::filesystem;

// Each bundle appends its separator after every rule, including the last one, as the expected
// bundle texts show.
const std::string kYaraSeparator = "\n\n/* ---- next rule ---- */\n\n";
const std::string kSnortSeparator = "\n\n# ---- next rule ----\n\n";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Every file below `folder`, as paths relative to it.
std::set<std::string> files_below(const fs::path& folder) {
  // Lists regular files only, so empty folders do not appear. Paths come out relative, such as
  // "yara/one.yar".
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), folder).string());
  }
  return files;
}

// Each test starts with a fresh database and a fresh temporary folder. The constructor stores one
// item for the rules to hang on.
class RuleBundles : public ::testing::Test {
 protected:
  RuleBundles() { item = base.add_item("https://rules.example/1", "2025-01-01T00:00:00Z"); }

  // Writes straight into artifacts so that a test can store a NULL name or any kind it likes.
  // on_item defaults to the fixture's item.
  void add_rule(const std::string& kind, std::optional<std::string> name,
                const std::string& content, std::optional<std::int64_t> on_item = {}) {
    base.db()
        .connection()
        .prepare("INSERT INTO artifacts (item_id, kind, name, content) VALUES (?1, ?2, ?3, ?4)")
        .bind_all(on_item.value_or(item), kind, name, content)
        .run();
  }

  ConsoleDatabase base;
  zelvo::testing::TempFolder out;
  std::int64_t item = 0;
};

// Rules of kinds other than yara are left out. The six rules on the first item come in insertion
// order, then L2 on the later item, which is why L2 gets Loader_1.
TEST_F(RuleBundles, OneFilePerRuleNamedFromItsCleanedNameAndTheBundleInQueryOrder) {
  const std::int64_t later = base.add_item("https://rules.example/2", "2025-01-02T00:00:00Z");
  // Stored on the later item first: the query orders by item, then by id.
  add_rule("yara", "Loader", "rule L2 {}", later);
  add_rule("yara", std::nullopt, "rule unnamed {}");
  add_rule("yara", "Dropper 2024/final", "rule D {}");
  add_rule("yara",
           "\xC3\x9C"
           "bersicht",
           "rule U {}");
  // "+++" gets the fallback stem yara_rule. Its repeat becomes yara_rule_1.
  add_rule("yara", "+++", "rule P1 {}");
  add_rule("yara", "+++", "rule P2 {}");
  add_rule("yara", "Loader", "rule L1 {}");
  add_rule("snort", "not yara", "alert tcp any any -> any any (sid:1;)");
  add_rule("suricata", "neither", "alert http any any -> any any (sid:2;)");

  const fs::path folder = out / "exports" / "yara_20250314_093015";
  EXPECT_EQ(export_yara_bundle(base.db().connection(), folder), folder / "yara_bundle.yar");

  const std::map<std::string, std::string> expected{
      {"rule_0.yar", "rule unnamed {}"}, {"Dropper_2024_final.yar", "rule D {}"},
      {"_bersicht.yar", "rule U {}"},    {"yara_rule.yar", "rule P1 {}"},
      {"yara_rule_1.yar", "rule P2 {}"}, {"Loader.yar", "rule L1 {}"},
      {"Loader_1.yar", "rule L2 {}"}};
  // The expected set holds the bundle plus one file under yara/ per rule, so any extra file
  // written would fail the comparison below.
  std::set<std::string> names{"yara_bundle.yar"};
  for (const auto& [name, content] : expected) {
    names.insert("yara/" + name);
    EXPECT_EQ(read_file(folder / "yara" / name), content) << name;
  }
  EXPECT_EQ(files_below(folder), names);
  EXPECT_EQ(read_file(folder / "yara_bundle.yar"),
            "rule unnamed {}" + kYaraSeparator + "rule D {}" + kYaraSeparator + "rule U {}" +
                kYaraSeparator + "rule P1 {}" + kYaraSeparator + "rule P2 {}" + kYaraSeparator +
                "rule L1 {}" + kYaraSeparator + "rule L2 {}" + kYaraSeparator);
}

// Every path separator, the backslash, the colon, the tilde and the newline each become an
// underscore, while dots are kept. "." and ".." therefore become the ordinary names "..yar" and
// "...yar".
TEST_F(RuleBundles, HostileNamesStayInsideTheRuleFolder) {
  const std::vector<std::string> hostile{"../../x",  "/etc/passwd", "..",       ".",
                                         "a\\..\\b", "x\ny",        "~/.ssh/a", "C:\\evil"};
  for (const auto& name : hostile) add_rule("yara", name, "rule for " + name);
  // A 300-byte name is cut to kMaxRuleStemBytes before the extension is added.
  add_rule("yara", std::string(300, 'A'), "rule long");

  const fs::path folder = out / "exports" / "yara_1";
  export_yara_bundle(base.db().connection(), folder);

  // Nothing was written anywhere but inside the export folder.
  for (const auto& file : files_below(out.path()))
    EXPECT_TRUE(file.starts_with("exports/yara_1/")) << file;
  EXPECT_EQ(files_below(folder / "yara"),
            (std::set<std::string>{".._.._x.yar", "_etc_passwd.yar", "...yar", "..yar",
                                   "a_.._b.yar", "x_y.yar", "__.ssh_a.yar", "C__evil.yar",
                                   std::string(kMaxRuleStemBytes, 'A') + ".yar"}));
}

// The second "x" becomes x_1, so the stored name "x_1" collides and becomes x_1_1. The unnamed
// rule, fourth in order, becomes rule_3. The blank name falls back to snort_rule.
TEST_F(RuleBundles, RepeatedNamesCountUpAndUnnamedRulesCountTheRulesBefore) {
  add_rule("snort", "x", "r1");
  add_rule("snort", "x", "r2");
  add_rule("snort", "x_1", "r3");
  add_rule("snort", std::nullopt, "r4");
  add_rule("snort", "   ", "");
  const fs::path folder = out / "snort";
  EXPECT_EQ(export_snort_bundle(base.db().connection(), folder), folder / "snort_bundle.rules");
  EXPECT_EQ(files_below(folder / "snort"),
            (std::set<std::string>{"x.rules", "x_1.rules", "x_1_1.rules", "rule_3.rules",
                                   "snort_rule.rules"}));
  EXPECT_EQ(read_file(folder / "snort" / "x_1_1.rules"), "r3");
  EXPECT_EQ(read_file(folder / "snort" / "snort_rule.rules"), "");
  // The last rule has empty content, so its part of the bundle is nothing between two separators.
  EXPECT_EQ(read_file(folder / "snort_bundle.rules"), "r1" + kSnortSeparator + "r2" +
                                                          kSnortSeparator + "r3" + kSnortSeparator +
                                                          "r4" + kSnortSeparator + kSnortSeparator);
}

// With no rules the export still makes the yara folder and an empty bundle. The next run leaves
// only the files for the rules that now exist.
TEST_F(RuleBundles, NoRulesGiveTheFoldersAndAnEmptyBundleAndASecondRunReplacesTheFirst) {
  const fs::path folder = out / "yara";
  export_yara_bundle(base.db().connection(), folder);
  EXPECT_TRUE(fs::is_directory(folder / "yara"));
  EXPECT_EQ(read_file(folder / "yara_bundle.yar"), "");

  add_rule("yara", "one", "rule one {}");
  export_yara_bundle(base.db().connection(), folder);
  EXPECT_EQ(read_file(folder / "yara_bundle.yar"), "rule one {}" + kYaraSeparator);
  EXPECT_EQ(files_below(folder), (std::set<std::string>{"yara_bundle.yar", "yara/one.yar"}));

  // A third run keeps the mode and group of each file it replaces.
  const gid_t group = ::geteuid() == 0 ? 65534 : ::getegid();
  const std::vector<fs::path> files = {folder / "yara_bundle.yar", folder / "yara" / "one.yar"};
  for (const fs::path& file : files) {
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    // A uid of -1 tells chown to leave the owner as it is and change only the group.
    ASSERT_EQ(::chown(file.c_str(), static_cast<uid_t>(-1), group), 0);
  }
  export_yara_bundle(base.db().connection(), folder);
  for (const fs::path& file : files) {
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits.
    EXPECT_EQ(info.st_mode & 07777, 0600u) << file;
    EXPECT_EQ(info.st_gid, group) << file;
  }
  EXPECT_EQ(files_below(folder), (std::set<std::string>{"yara_bundle.yar", "yara/one.yar"}));
}

TEST(RuleFileStem, CleansCutsAndFallsBack) {
  EXPECT_EQ(rule_file_stem("Dropper 2024/final", 0, "yara_rule"), "Dropper_2024_final");
  EXPECT_EQ(rule_file_stem(std::nullopt, 2, "yara_rule"), "rule_2");
  EXPECT_EQ(rule_file_stem("", 0, "snort_rule"), "snort_rule");
  // The check mark's three bytes become one underscore and the space becomes a second one, giving
  // "__ok".
  EXPECT_EQ(rule_file_stem("\xE2\x9C\x94 ok", 0, "yara_rule"), "__ok");
  // Bytes that are not valid UTF-8 give the fallback stem.
  EXPECT_EQ(rule_file_stem("\xFF\xFE", 0, "yara_rule"), "yara_rule");
  EXPECT_EQ(rule_file_stem(std::string(500, 'z'), 0, "yara_rule").size(), kMaxRuleStemBytes);
}

TEST_F(RuleBundles, FailuresCarryTheOutermostMessageTheToolbarShows) {
  // A rule file that cannot be written: a folder stands where it would go.
  add_rule("yara", "taken", "rule taken {}");
  // A folder standing at taken.yar's path makes that write fail. The message is "write" followed
  // by the path.
  fs::create_directories(out / "blocked" / "yara" / "taken.yar");
  try {
    export_yara_bundle(base.db().connection(), out / "blocked");
    FAIL() << "no error";
  } catch (const std::exception& error) {
    EXPECT_EQ(std::string(error.what()),
              "write " + (out / "blocked" / "yara" / "taken.yar").string());
  }

  // The export folder cannot be made: a file stands where it would go.
  out.write("file", "x");
  EXPECT_THROW(export_yara_bundle(base.db().connection(), out / "file" / "sub"),
               fs::filesystem_error);

  // The rules cannot be read.
  base.db().connection().exec("DROP TABLE artifacts");
  try {
    export_snort_bundle(base.db().connection(), out / "s");
    FAIL() << "no error";
  } catch (const std::exception& error) {
    EXPECT_THAT(error.what(), HasSubstr("no such table: artifacts"));
  }
}

// The app opens its own connection to the fixture's database file. The recorder captures each
// target that would be opened instead of opening it.
class RuleExportButton : public RuleBundles {
 protected:
  ConsoleApp app{db::CachedConnection(db::Connection::open(base.path())), base.path()};
  std::vector<std::string> opened;
  Opener recorder = [this](const std::string& target) { opened.push_back(target); };
};

TEST_F(RuleExportButton, WritesBeneathTheCurrentFolderOpensItAndCountsTheRules) {
  add_rule("yara", "a", "rule a {}");
  add_rule("yara", "b", "rule b {}");
  // The export path is relative, so the current folder moves to the temporary folder, where the
  // files are checked below.
  CurrentFolder here(out.path());
  const UtcTime now = *parse_rfc3339("2025-03-14T09:30:15Z");
  // The folder name comes from now: 2025-03-14T09:30:15Z gives yara_20250314_093015. The status
  // counts the two yara rules.
  export_rules(app, RuleKind::Yara, now, recorder);
  EXPECT_EQ(
      app.status,
      StatusLine::success("\u2714 YARA export completed (2 rules) : exports/yara_20250314_093015"));
  EXPECT_EQ(opened, std::vector<std::string>{"exports/yara_20250314_093015"});
  EXPECT_TRUE(fs::exists(out / "exports/yara_20250314_093015/yara_bundle.yar"));

  // There are no snort rules, so the export succeeds and counts 0.
  export_rules(app, RuleKind::Snort, now, recorder);
  EXPECT_EQ(app.status,
            StatusLine::success(
                "\u2714 SNORT export completed (0 rules) : exports/snort_20250314_093015"));

  base.db().connection().exec("DROP TABLE artifacts");
  // export_rules does not throw here. It reports the database error in a failed status line, in
  // the form "SNORT export failed: " followed by the message.
  export_rules(app, RuleKind::Snort, now, recorder);
  ASSERT_TRUE(app.status.has_value());
  EXPECT_FALSE(app.status->succeeded);
  EXPECT_THAT(app.status->text, HasSubstr("SNORT export failed: "));
  EXPECT_THAT(app.status->text, HasSubstr("no such table: artifacts"));
}

}  // namespace
}  // namespace zelvo::desktop
