/*
 * Checks how the program finds and loads its start-up files: the feed list, the attack map and the
 * source metadata. Each is looked for first in a config folder beside the program, then at a given
 * path or in the working folder. Each test writes files into a temporary folder, passes its bin
 * subfolder as the program's folder, and calls read_startup_feeds, attack_map_path or
 * load_startup_files. It then compares the returned values, the log lines and the chain of error
 * messages.
 */
#include "cli/startup_files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "support/error_capture.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::cli {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using zelvo::testing::chain_of_error;

constexpr const char* kRules =
    "- {technique_id: T1566, technique_name: Phishing, phrases: [phishing]}\n";

// Members initialise in declared order: exe_folder_ is built from folder_ and skips_ from log_, so
// both must come first.
class StartupFilesTest : public ::testing::Test {
 protected:
  zelvo::testing::TempFolder folder_;
  std::filesystem::path exe_folder_ = folder_ / "bin";
  std::ostringstream log_;
  const SkipReporter skips_{log_};
};

TEST_F(StartupFilesTest, ConfigFolderFeedsWinOverTheOption) {
  folder_.write("bin/config/feeds.yaml", "feeds: [https://config/feed]\n");
  const auto option = folder_.write("mine.yaml", "feeds: [https://option/feed]\n");
  // The option's second field marks a --feeds typed on the command line; even when typed, the
  // config folder's list wins.
  EXPECT_THAT(read_startup_feeds(exe_folder_, {option, true}).feeds,
              ElementsAre("https://config/feed"));

  // Once the config-folder file exists there is no fallback to the option.
  folder_.write("bin/config/feeds.yaml", "feeds: oops\n");
  // A broken config-folder file throws instead of falling back to the option.
  EXPECT_THROW(read_startup_feeds(exe_folder_, {option, true}), std::exception);

  std::filesystem::remove_all(exe_folder_ / "config");
  EXPECT_THAT(read_startup_feeds(exe_folder_, {option, true}).feeds,
              ElementsAre("https://option/feed"));
}

// The config folder's list passes over a typed --feeds that names another
// file, and says so in one line naming both; a --feeds left at its default
// (whatever lies at its path), or one that is the config folder's file,
// passes nothing over.
TEST_F(StartupFilesTest, AFeedsOptionPassedOverIsNamed) {
  const auto config = folder_.write("bin/config/feeds.yaml", "feeds: [https://config/feed]\n");
  const auto mine = folder_.write("mine.yaml", "feeds: [https://option/feed]\n");
  struct Case {
    FeedsOption option;
    bool named;
  };
  // Typed paths other than the config file are named even when missing or relative; untyped paths
  // and the config file itself print nothing.
  for (const auto& [option, named] :
       {Case{{mine, true}, true}, Case{{folder_ / "missing.yaml", true}, true},
        Case{{"feeds.yaml", true}, true}, Case{{"feeds.yaml", false}, false},
        Case{{mine, false}, false}, Case{{config, true}, false}}) {
    SCOPED_TRACE(option.path);
    std::ostringstream err;
    LineWriter writer(err);
    EXPECT_THAT(read_startup_feeds(exe_folder_, option, writer).feeds,
                ElementsAre("https://config/feed"));
    EXPECT_EQ(err.str(), named ? "[feeds] reading " + config.string() + ", not --feeds " +
                                     option.path.string() +
                                     ": the config folder beside the program comes first\n"
                               : "");
  }
}

TEST_F(StartupFilesTest, MissingFeedListIsTheFileSystemErrorNamingThePath) {
  // With only a path given, the chain holds a single message made of that path and the system's
  // error text.
  EXPECT_THAT(chain_of_error([&] { read_startup_feeds(exe_folder_, {folder_ / "feeds.yaml"}); }),
              ElementsAre("cannot read " + (folder_ / "feeds.yaml").string() +
                          ": No such file or directory"));
}

TEST_F(StartupFilesTest, AttackMapComesFromTheConfigFolderElseTheWorkingFolder) {
  EXPECT_EQ(attack_map_path(exe_folder_), "attack_map.yaml");
  // Without a config-folder file, or without a program folder, the bare relative name comes back.
  EXPECT_EQ(attack_map_path(std::nullopt), "attack_map.yaml");
  folder_.write("bin/config/attack_map.yaml", kRules);
  EXPECT_EQ(attack_map_path(exe_folder_), (exe_folder_ / "config" / "attack_map.yaml").string());

  const std::filesystem::path odd = folder_ / "odd\xff";
  std::filesystem::create_directories(odd / "config" / "attack_map.yaml");
  // The 0xFF byte is not valid UTF-8 and comes back as U+FFFD. Creating the config path as
  // directories is enough for it to be chosen.
  EXPECT_EQ(attack_map_path(odd), (folder_ / "odd\uFFFD/config/attack_map.yaml").string());
}

TEST_F(StartupFilesTest, LoadsAndNormalisesEverythingInOrder) {
  folder_.write("bin/config/feeds.yaml", "feeds: [a, b, a, A]\n");
  folder_.write("bin/config/sources.yaml",
                "meta:\n  ' WWW.Example.com ': {publisher: Ex, confidence: ' HIGH '}\n");
  folder_.write("bin/config/attack_map.yaml", kRules);

  const StartupFiles files = load_startup_files(exe_folder_, {"feeds.yaml"}, "", skips_);

  // feeds keeps duplicates as written; feed_urls drops later exact repeats but keeps A, so case
  // counts.
  EXPECT_THAT(files.feeds.feeds, ElementsAre("a", "b", "a", "A"));
  EXPECT_THAT(files.feed_urls, ElementsAre("a", "b", "A"));
  EXPECT_THAT(files.source_meta,
              ElementsAre(Pair("example.com", config::SourceMeta{"Ex", std::nullopt, "High"})));
  EXPECT_EQ(files.tech_rules.size(), 1u);
  EXPECT_EQ(log_.str(), "");
}

TEST_F(StartupFilesTest, MissingSourcesOnlyLogsWhileAMissingAttackMapFails) {
  folder_.write("bin/config/feeds.yaml", "feeds: []\n");
  // The working folder is searched for attack_map.yaml: use an empty one.
  const auto previous = std::filesystem::current_path();
  // The working folder becomes the temporary folder, which has no attack_map.yaml.
  std::filesystem::current_path(folder_.path());
  const auto chain = chain_of_error(
      [&] { load_startup_files(exe_folder_, {"feeds.yaml"}, folder_ / "none.yaml", skips_); });
  // The outer message comes first, then the file-system cause beneath it.
  EXPECT_THAT(chain, ElementsAre("failed to read attack map yaml at 'attack_map.yaml'",
                                 "cannot read attack_map.yaml: No such file or directory"));
  // A missing sources file only adds this one log line, and loading goes on to the attack map.
  EXPECT_EQ(log_.str(),
            "[sources] no sources.yaml found or all failed to parse; using empty meta\n");
}

}  // namespace
}  // namespace zelvo::cli
