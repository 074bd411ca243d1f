// Every YARA rule the finder returns from the article fixtures must compile
// with the yara tools: the finder has to return whole rules, not fragments.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "extract/detection_rules.hpp"
#include "support/process.hpp"
#include "support/temp_folder.hpp"
#include "support/test_data.hpp"

namespace zelvo::extract {
namespace {

// Tries each colon-separated folder of PATH in order, or /usr/bin alone when PATH is unset, and
// returns the first yarac there that this process may execute. When none is found the test skips
// instead of failing.
std::optional<std::filesystem::path> find_yara_compiler() {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "/usr/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const std::filesystem::path candidate = std::filesystem::path(folder) / "yarac";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

struct Fixture {
  std::string file;
  std::size_t yara_rules;
};

class YaraCompile : public ::testing::TestWithParam<Fixture> {};

TEST_P(YaraCompile, EveryFoundRuleCompiles) {
  const auto yarac = find_yara_compiler();
  if (!yarac) GTEST_SKIP() << "yarac is not installed";

  const std::string article =
      testing::read_test_data(std::filesystem::path("rules") / GetParam().file);
  const auto rules = find_yara_rules(article);
  // The count is checked before anything is compiled, so a finder that splits one rule into
  // fragments or drops one fails here first.
  ASSERT_EQ(rules.size(), GetParam().yara_rules);

  zelvo::testing::TempFolder folder;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    // Each rule gets its own source file, so a failure points at one rule. Every run names the
    // same out.yarc as its output.
    const auto source = folder.write("rule" + std::to_string(i) + ".yar", rules[i].content);
    // The compiler runs inside the temp folder and is given a fixed PATH.
    const auto run = test::run_process({.program = *yarac,
                                        .args = {source.string(), (folder / "out.yarc").string()},
                                        .work_dir = folder.path(),
                                        .env = {"PATH=/usr/bin:/bin"}});
    // EXPECT rather than ASSERT lets every rule of the fixture be tried, and a failure prints the
    // rule's source with yarac's error output.
    EXPECT_EQ(run.status, 0) << rules[i].content << "\n" << run.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, YaraCompile,
                         ::testing::Values(Fixture{"loader_report.txt", 3},
                                           Fixture{"mixed_article.txt", 1}));

}  // namespace
}  // namespace zelvo::extract
