#include "cli/startup_files.hpp"

#include "common/config/source_normalization.hpp"
#include "common/text/utf8.hpp"

namespace zelvo::cli {
namespace {

namespace fs = std::filesystem;

}  // namespace

config::Feeds read_startup_feeds(const std::optional<fs::path>& executable_folder,
                                 const fs::path& feeds_option) {
  const fs::path path =
      config::find_config_file(executable_folder, "feeds.yaml").value_or(feeds_option);
  return config::read_feeds_file(path);
}

std::string attack_map_path(const std::optional<fs::path>& executable_folder) {
  const auto found = config::find_config_file(executable_folder, "attack_map.yaml");
  return found ? text::to_valid_utf8(found->string()) : std::string("attack_map.yaml");
}

StartupFiles load_startup_files(const std::optional<fs::path>& executable_folder,
                                const fs::path& feeds_option, const fs::path& sources_option,
                                const SkipReporter& skips) {
  StartupFiles files;
  files.feeds = read_startup_feeds(executable_folder, feeds_option);
  files.feed_urls = config::unique_feed_urls(files.feeds.feeds);
  files.source_meta =
      config::normalize_source_meta(config::load_sources(sources_option, executable_folder, skips));
  files.tech_rules = extract::load_attack_rules(attack_map_path(executable_folder));
  return files;
}

}  // namespace zelvo::cli
