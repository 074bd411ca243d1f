/*
 * Gathers the start-up configuration in order: the feed list, its unique URLs, the normalised
 * source metadata and the ATT&CK phrase rules. The feed list and the phrase map are each looked
 * for first in the config folder beside the executable, then at the command-line path or the
 * working folder. A typed --feeds that the config file overrides gets one line on the error
 * writer.
 */
#include "cli/startup_files.hpp"

#include "common/config/source_normalization.hpp"
#include "common/text/utf8.hpp"

namespace zelvo::cli {
namespace {

namespace fs = std::filesystem;

// Whether the config folder's list passes over a list the command line
// typed: any typed --feeds but the config folder's file itself.
bool passed_over(const FeedsOption& option, const fs::path& config_file) {
  std::error_code ignored;
  // With the error_code overload, equivalent returns false when the comparison fails, for example
  // when the typed file does not exist, so the note is still printed.
  return option.typed && !fs::equivalent(option.path, config_file, ignored);
}

}  // namespace

config::Feeds read_startup_feeds(const std::optional<fs::path>& executable_folder,
                                 const FeedsOption& feeds_option, LineWriter& err) {
  const auto config_file = config::find_config_file(executable_folder, "feeds.yaml");
  if (config_file && passed_over(feeds_option, *config_file)) {
    err.line("[feeds] reading " + text::to_valid_utf8(config_file->string()) + ", not --feeds " +
             text::to_valid_utf8(feeds_option.path.string()) +
             ": the config folder beside the program comes first");
  }
  // A config file that was found wins even when reading it then fails; the option's path is not
  // tried as a fallback.
  return config::read_feeds_file(config_file.value_or(feeds_option.path));
}

std::string attack_map_path(const std::optional<fs::path>& executable_folder) {
  const auto found = config::find_config_file(executable_folder, "attack_map.yaml");
  return found ? text::to_valid_utf8(found->string()) : std::string("attack_map.yaml");
}

StartupFiles load_startup_files(const std::optional<fs::path>& executable_folder,
                                const FeedsOption& feeds_option, const fs::path& sources_option,
                                const SkipReporter& skips) {
  StartupFiles files;
  files.feeds = read_startup_feeds(executable_folder, feeds_option, skips.writer());
  files.feed_urls = config::unique_feed_urls(files.feeds.feeds);
  files.source_meta =
      config::normalize_source_meta(config::load_sources(sources_option, executable_folder, skips));
  // Loaded last, so a failing phrase map is thrown only after the feed list and the sources were
  // read.
  files.tech_rules = extract::load_attack_rules(attack_map_path(executable_folder));
  return files;
}

}  // namespace zelvo::cli
