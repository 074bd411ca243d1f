// The techniques runner against the stand-in command-line program, the scan
// of the child's output, and the read-back on a seeded database.
#include "desktop/techniques/techniques_job.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../window_jobs_fixture.hpp"

namespace zelvo::desktop {
namespace {

// Only item 1's two rows come back, sorted as text, so "T1059.001" comes before "T1566". A name is
// added after a space, and the blank name leaves the bare id. Because rows were stored, the
// printed "Inserted 2 techniques" line is not used.
TEST_F(WindowJobs, TechniquesAreReadBackSortedByIdWithTheirNames) {
  StandInCli cli({.out = "Inserted 2 techniques\n",
                  .sql = {{"update-techniques",
                           "INSERT INTO item_techniques VALUES (1, 'T1566', 'Phishing');"
                           "INSERT INTO item_techniques VALUES (1, 'T1059.001', '  ');"
                           "INSERT INTO item_techniques VALUES (2, 'T1000', 'Other item');"}}});
  // A second item gives the third inserted row an item of its own, which the read-back for item 1
  // must leave out.
  base.add_item("https://news.example/2", std::nullopt);
  const auto outcome = update_item_techniques(base.path(), item, using_cli(cli.path()));
  EXPECT_THAT(value_of(outcome), ElementsAre("T1059.001", "T1566 Phishing"));
  ASSERT_EQ(cli.runs().size(), 1u);
  EXPECT_THAT(cli.runs()[0].args, ElementsAre("--db", database, "update-techniques", "1"));
  EXPECT_EQ(cli.runs()[0].env.at("ZELVO_TI_DB"), database);
}

// With no rows stored, the child's stdout is scanned line by line: the carriage return is dropped
// and the repeated line is kept twice, not merged.
TEST_F(WindowJobs, WithoutStoredTechniquesTheChildsOutputIsScanned) {
  StandInCli naming({.out = "T1566 Phishing\r\nT1566 Phishing\n"});
  EXPECT_THAT(value_of(update_item_techniques(base.path(), item, using_cli(naming.path()))),
              ElementsAre("T1566 Phishing", "T1566 Phishing"));
  // A count line holds no technique id, so it gives the same single "No techniques found" entry as
  // empty output.
  StandInCli counting({.out = "Inserted 0 techniques\n"});
  EXPECT_THAT(value_of(update_item_techniques(base.path(), item, using_cli(counting.path()))),
              ElementsAre("No techniques found"));
  StandInCli silent;
  EXPECT_THAT(value_of(update_item_techniques(base.path(), item, using_cli(silent.path()))),
              ElementsAre("No techniques found"));
}

// A nonzero exit gives an error with the status, then stdout and stderr under their own headings.
TEST_F(WindowJobs, TechniquesFailuresAreErrors) {
  StandInCli failing({.status = 1, .out = "o", .err = "Error: attack_map.yaml: missing\n"});
  EXPECT_EQ(error_of(update_item_techniques(base.path(), item, using_cli(failing.path()))),
            "update-techniques failed (exit: exit code: 1).\n--- stdout ---\no\n--- stderr "
            "---\nError: attack_map.yaml: missing\n");
  // A failed lookup of the program or of the database is prefixed with the step that failed.
  EXPECT_THAT(
      error_of(update_item_techniques(base.path(), item, locating_nothing(base.folder().path()))),
      ::testing::StartsWith("Failed to resolve CLI path: CLI not found next to app: "));
  EXPECT_THAT(
      error_of(update_item_techniques(base.folder() / "gone.db", item, using_cli(failing.path()))),
      ::testing::StartsWith("Failed to resolve DB path: ZELVO_TI_DB='"));
  // A read-back that fails is an error, not "No techniques found".
  StandInCli dropping(
      {.out = "T1566 Phishing\n", .sql = {{"update-techniques", "DROP TABLE item_techniques;"}}});
  // The stdout holds a technique, but once the table is gone the read-back error is returned and
  // the output is not scanned instead.
  EXPECT_EQ(error_of(update_item_techniques(base.path(), item, using_cli(dropping.path()))),
            "Mapped, but failed to read techniques from DB: query techniques: no such table: "
            "item_techniques");
}

// The name becomes the test's name through the generator below and is what PrintTo shows when a
// case fails.
struct OutputCase {
  const char* name;
  const char* output;
  std::vector<std::string> lines;
  friend void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }
};

class TechniquesInOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(TechniquesInOutput, FindsOneTechniquePerLine) {
  EXPECT_EQ(techniques_in_output(GetParam().output), GetParam().lines);
}

// The outer spaces and inner runs of spaces collapse to one ("  T1566   Phishing  " gives "T1566
// Phishing"), and text before the id is dropped ("found T1105" gives "T1105"). Five digits and a
// lowercase t do not match, and only the first id of a line starts the entry. "T1059.01 x" shows
// that a sub-technique needs three digits: the id stops at "T1059" and a space separates the rest.
INSTANTIATE_TEST_SUITE_P(
    Lines, TechniquesInOutput,
    ::testing::Values(
        OutputCase{"IdAndName", "  T1566   Phishing  \n", {"T1566 Phishing"}},
        OutputCase{"SubTechniqueWithDash", "T1059.001 - PowerShell", {"T1059.001 - PowerShell"}},
        OutputCase{"IdAlone", "found T1105\n\n", {"T1105"}},
        OutputCase{"FiveDigitsNoMatch", "T12345 nothing\nt1566 lower\n", {}},
        OutputCase{"FirstMatchOfALine", "T1003 and T1078\n", {"T1003 and T1078"}},
        OutputCase{"CarriageReturns", "T1071\r\nT1071 Web\r\n", {"T1071", "T1071 Web"}},
        OutputCase{"ShortSubTechniqueStopsAtTheId", "T1059.01 x", {"T1059 .01 x"}},
        OutputCase{"NoTechniques", "Inserted 0 techniques\n", {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelvo::desktop
