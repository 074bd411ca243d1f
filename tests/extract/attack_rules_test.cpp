/*
 * Tests load_attack_rules, which reads a YAML sequence of techniques into TechRule values. On
 * failure it throws a two-level error: an outer message saying whether reading or parsing failed,
 * over the inner cause.
 */
#include "extract/attack_rules.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/error_capture.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::extract {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Returns the error's messages outermost first, which is the order the assertions below index them
// in.
std::vector<std::string> chain_of_loading(const std::string& path) {
  return zelvo::testing::chain_of_error([&] { load_attack_rules(path); });
}

class AttackRulesTest : public ::testing::Test {
 protected:
  zelvo::testing::TempFolder folder_;
};

// The unknown tactic key is ignored, and an empty phrases list gives an empty vector.
TEST_F(AttackRulesTest, KeepsRulesAndPhrasesInFileOrder) {
  const auto path = folder_.write("attack_map.yaml",
                                  "- technique_id: T1566\n"
                                  "  technique_name: Phishing\n"
                                  "  phrases: [spear-phishing, phishing email]\n"
                                  "  tactic: initial-access\n"
                                  "- technique_id: T1059\n"
                                  "  technique_name: Command and Scripting Interpreter\n"
                                  "  phrases: []\n");
  EXPECT_THAT(load_attack_rules(path.string()),
              ElementsAre(TechRule{"T1566", "Phishing", {"spear-phishing", "phishing email"}},
                          TechRule{"T1059", "Command and Scripting Interpreter", {}}));
}

// Reading rejects a missing path, a folder, and text that is not UTF-8 before any YAML is parsed;
// the outer message quotes the path as it was given.
TEST_F(AttackRulesTest, ReadFailuresNameThePathOverTheSystemError) {
  EXPECT_THAT(chain_of_loading("attack_map.yaml.missing"),
              ElementsAre("failed to read attack map yaml at 'attack_map.yaml.missing'",
                          "cannot read attack_map.yaml.missing: No such file or directory"));
  // A folder named like a YAML file, so that loading reaches the regular-file check.
  std::filesystem::create_directories(folder_ / "folder.yaml");
  const std::string folder = (folder_ / "folder.yaml").string();
  EXPECT_THAT(chain_of_loading(folder),
              ElementsAre("failed to read attack map yaml at '" + folder + "'",
                          "cannot read " + folder + ": it is a folder, not a regular file"));
  const auto latin1 = folder_.write("latin1.yaml", "- technique_id: T1\n  technique_name: \xe9\n");
  EXPECT_THAT(chain_of_loading(latin1.string()),
              ElementsAre("failed to read attack map yaml at '" + latin1.string() + "'",
                          "cannot read " + latin1.string() + ": it is not valid UTF-8 text"));
}

// Unlike read failures, the outer parse message names only the file name. The cases cover a
// top-level map, an empty file read as null, a missing or repeated field, phrases that are a
// scalar or hold a map, a rule written as a sequence, and unterminated YAML reported by yaml-cpp
// itself.
TEST_F(AttackRulesTest, ParseFailuresCarryTheReadersMessage) {
  const struct {
    const char* yaml;
    const char* cause;
  } cases[] = {
      {"technique_id: T1\n", "invalid type: map, expected a sequence"},
      {"", "invalid type: null, expected a sequence"},
      {"- technique_id: T1\n  technique_name: X\n", "missing field `phrases`"},
      {"- {technique_id: T1, technique_id: T2, technique_name: X, phrases: []}\n",
       "duplicate field `technique_id`"},
      {"- {technique_id: T1, technique_name: X, phrases: word}\n", "expected a sequence"},
      {"- [T1, X, []]\n", "expected struct TechRule"},
      {"- {technique_id: T1, technique_name: X, phrases: [a, {b: c}]}\n", "expected a string"},
      {"- technique_id: [T1\n", "yaml-cpp: error"},
  };
  for (const auto& c : cases) {
    // Every case rewrites the same file, so the name in the outer message stays fixed.
    const auto path = folder_.write("attack_map.yaml", c.yaml);
    const auto chain = chain_of_loading(path.string());
    ASSERT_EQ(chain.size(), 2u) << c.yaml;
    EXPECT_EQ(chain[0], "failed to parse attack_map.yaml");
    EXPECT_THAT(chain[1], HasSubstr(c.cause)) << c.yaml;
  }
}

}  // namespace
}  // namespace zelvo::extract
