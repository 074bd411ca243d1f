#pragma once
// The configuration files of the feed commands: feeds.yaml (the feed list),
// sources.yaml (publisher, country and confidence per source host), and the
// lookup of files in the "config" folder beside the executable.

#include <yaml-cpp/yaml.h>

#include <filesystem>
#include <istream>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/core/skip_reporter.hpp"

namespace zelvo::config {

// feeds.yaml: `feeds`, the feed URLs in run order (duplicates allowed).
struct Feeds {
  std::vector<std::string> feeds;
};

// One value of the `meta` mapping of sources.yaml.
struct SourceMeta {
  std::optional<std::string> publisher;
  std::optional<std::string> country;
  std::optional<std::string> confidence;

  bool operator==(const SourceMeta&) const = default;
};

using SourceMetaMap = std::map<std::string, SourceMeta>;

// sources.yaml: `meta`, per source host as the user wrote it.
struct Sources {
  SourceMetaMap meta;
};

// The folder of the running executable, then "config", then `name`, when
// something (file or folder) exists there; none otherwise, also when the
// executable's folder is unknown (none or empty).
std::optional<std::filesystem::path> find_config_file(
    const std::optional<std::filesystem::path>& executable_folder, const std::string& name);

// The feed list at `path`: read as UTF-8 (see common/text/file_input.hpp;
// errors name the file) and parsed. A file that is empty or not a feed list
// gives "invalid feed list <path>" with the reason as its cause.
Feeds read_feeds_file(const std::filesystem::path& path);

// Read the stream to its end and parse it. Errors are the YAML reader's
// (yaml_read::ShapeError, YAML::Exception) or the read's, without context.
Feeds read_feeds_config(std::istream& in);
Sources read_sources_config(std::istream& in);
YAML::Node read_yaml_value(std::istream& in);

// The `meta` map of the first usable candidate: `sources_path` (when not empty
// and something exists there), then under the executable's folder (the
// working folder when unknown) "config/sources.yaml", "config/sources.yml",
// "sources.yaml", "sources.yml". Candidates that are missing or cannot be
// opened are passed over silently; one that is not a regular file or too
// large, parse errors and the final fallback to an empty map are reported
// through `skips` as lines starting with "[sources] ". Never fails.
SourceMetaMap load_sources(const std::filesystem::path& sources_path,
                           const std::optional<std::filesystem::path>& executable_folder,
                           const SkipReporter& skips);

// The `meta` map of the file at `path` exactly as written, or none when the
// file is missing, unreadable or not valid; a file that is not a regular file
// or too large is reported through `skips` ("[sources] "). Never fails.
SourceMetaMap read_sources_as_written(const std::filesystem::path& path, const SkipReporter& skips);

}  // namespace zelvo::config
