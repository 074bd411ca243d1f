#pragma once
// The configuration files of the feed commands: feeds.yaml (the feed list),
// sources.yaml (publisher, country and confidence per source host), and the
// lookup of files in the "config" folder beside the executable.

#include <yaml-cpp/yaml.h>

#include <filesystem>
#include <fstream>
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

// Read the stream to its end and parse it. Errors are the YAML reader's
// (yaml_read::ShapeError, YAML::Exception) or the read's, without context.
Feeds read_feeds_config(std::istream& in);
Sources read_sources_config(std::istream& in);
YAML::Node read_yaml_value(std::istream& in);

// The `meta` map of the first usable candidate: `sources_path` (when not empty
// and something exists there), then under the executable's folder (the
// working folder when unknown) "config/sources.yaml", "config/sources.yml",
// "sources.yaml", "sources.yml". Candidates that cannot be opened are passed
// over silently; parse errors and the final fallback to an empty map are
// reported through `skips` as lines starting with "[sources] ". Never fails.
SourceMetaMap load_sources(const std::filesystem::path& sources_path,
                           const std::optional<std::filesystem::path>& executable_folder,
                           const SkipReporter& skips);

// The file at `path` opened for reading, or the null device (an empty input)
// when it cannot be opened. Throws only when the null device cannot be opened.
std::ifstream open_sources_or_null(const std::filesystem::path& path);

}  // namespace zelvo::config
