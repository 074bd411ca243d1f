#pragma once
// The configuration files every run loads at start-up, after the database and
// the environment are ready: the feed list, the source metadata and the
// ATT&CK phrase map.

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/config/config_files.hpp"
#include "common/core/line_writer.hpp"
#include "common/core/skip_reporter.hpp"
#include "extract/attack_rules.hpp"

namespace zelvo::cli {

struct StartupFiles {
  config::Feeds feeds;                 // as read, duplicates included
  std::vector<std::string> feed_urls;  // without exact duplicates
  config::SourceMetaMap source_meta;   // host keys and confidence words normalised
  std::vector<extract::TechRule> tech_rules;
};

// The top-level --feeds: its path (the default when nothing was typed) and
// whether the command line typed it.
struct FeedsOption {
  std::filesystem::path path;
  bool typed = false;
};

// The feed list: "config/feeds.yaml" beside the executable when something
// exists there (the option is then passed over, with one line on `err` when
// it was typed and names another file), else the file named by
// `feeds_option`. No fallback between the two. Errors name the file
// (config::read_feeds_file).
config::Feeds read_startup_feeds(const std::optional<std::filesystem::path>& executable_folder,
                                 const FeedsOption& feeds_option,
                                 LineWriter& err = LineWriter::standard_error());

// The phrase map path: "config/attack_map.yaml" beside the executable when
// something exists there (as text, bytes that are not UTF-8 replaced), else
// "attack_map.yaml" in the working folder.
std::string attack_map_path(const std::optional<std::filesystem::path>& executable_folder);

// Loads, in order, the feed list and its unique URLs, the source metadata
// normalised (never fails; unusable files are reported through `skips`), and
// the phrase rules. A failure of the feed list or the phrase map is thrown
// unchanged.
StartupFiles load_startup_files(const std::optional<std::filesystem::path>& executable_folder,
                                const FeedsOption& feeds_option,
                                const std::filesystem::path& sources_option,
                                const SkipReporter& skips);

}  // namespace zelvo::cli
