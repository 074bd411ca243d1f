/*
 * Reads the YAML configuration files: each text is read as UTF-8, parsed, and its top node read as
 * a Record given the type's name and its known keys. Feed lists are strict and wrap any failure
 * with the file's name. Sources files are lenient: load_sources takes the first of several
 * candidates that parses, read_sources_as_written looks at one file, and both fall back to an
 * empty map.
 */
#include "common/config/config_files.hpp"

#include <sstream>

#include "common/config/yaml_records.hpp"
#include "common/core/errors.hpp"
#include "common/text/file_input.hpp"

namespace zelvo::config {
namespace {

namespace fs = std::filesystem;

YAML::Node read_document(std::istream& in) {
  return yaml_read::parse_document(read_utf8_stream(in));
}

SourceMeta read_source_meta(const YAML::Node& node) {
  // The record is named after the type and given its three keys; all three are optional.
  const yaml_read::Record record(node, "struct SourceMeta", {"publisher", "country", "confidence"});
  return SourceMeta{yaml_read::optional_text(record.optional("publisher")),
                    yaml_read::optional_text(record.optional("country")),
                    yaml_read::optional_text(record.optional("confidence"))};
}

bool something_exists_at(const fs::path& path) {
  std::error_code ec;
  // An error while checking counts as nothing there, so a path that cannot be inspected is passed
  // over.
  return fs::exists(path, ec) && !ec;
}

std::optional<fs::path> usable_folder(const std::optional<fs::path>& folder) {
  if (!folder || folder->empty()) return std::nullopt;
  return folder;
}

std::vector<fs::path> source_candidates(const fs::path& sources_path,
                                        const std::optional<fs::path>& executable_folder) {
  std::vector<fs::path> candidates;
  // The given path comes first, and only when something exists there; otherwise the list starts
  // with the four fixed names.
  if (!sources_path.empty() && something_exists_at(sources_path))
    candidates.push_back(sources_path);
  const fs::path base = usable_folder(executable_folder).value_or(fs::path("."));
  for (const fs::path& relative :
       {fs::path("config") / "sources.yaml", fs::path("config") / "sources.yml",
        fs::path("sources.yaml"), fs::path("sources.yml")}) {
    candidates.push_back(base / relative);
  }
  return candidates;
}

}  // namespace

std::optional<fs::path> find_config_file(const std::optional<fs::path>& executable_folder,
                                         const std::string& name) {
  const auto folder = usable_folder(executable_folder);
  if (!folder) return std::nullopt;
  fs::path candidate = *folder / "config" / name;
  if (!something_exists_at(candidate)) return std::nullopt;
  return candidate;
}

Feeds read_feeds_config(std::istream& in) {
  const yaml_read::Record record(read_document(in), "struct Feeds", {"feeds"});
  return Feeds{yaml_read::text_list(record.required("feeds"))};
}

Sources read_sources_config(std::istream& in) {
  const yaml_read::Record record(read_document(in), "struct Sources", {"meta"});
  return Sources{yaml_read::text_map<SourceMeta>(record.required("meta"), read_source_meta)};
}

YAML::Node read_yaml_value(std::istream& in) { return read_document(in); }

Feeds read_feeds_file(const fs::path& path) {
  const std::string text = read_utf8_file(path, kConfigFileLimit);
  return with_context("invalid feed list " + path.string(), [&] {
    // A text of only spaces, tabs and line breaks counts as empty and is refused with that reason
    // before any parse.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
      throw yaml_read::ShapeError("the file is empty");
    }
    std::istringstream in(text);
    return read_feeds_config(in);
  });
}

SourceMetaMap load_sources(const fs::path& sources_path,
                           const std::optional<fs::path>& executable_folder,
                           const SkipReporter& skips) {
  const SkipReporter sources = skips.with_prefix("[sources] ");
  for (const fs::path& candidate : source_candidates(sources_path, executable_folder)) {
    std::string text;
    try {
      const auto content = read_file_if_exists(candidate, kConfigFileLimit);
      // No content means nothing is at that path, and the next candidate is tried without a
      // report.
      if (!content) continue;
      text = *content;
    } catch (const FileRefused& refused) {
      sources.report("unusable sources file", std::string("skipped: ") + refused.what());
      continue;
    } catch (const std::exception&) {
      continue;
    }
    try {
      std::istringstream in(text);
      return read_sources_config(in).meta;
    } catch (const std::exception& error) {
      // A file that fails to parse is reported and the search goes on, so a later candidate can
      // still supply the map.
      sources.report("parse error", "parse error in " + candidate.string() + ": " + error.what());
    }
  }
  // Reached only when no candidate returned a map, whether each was missing, unreadable or
  // invalid.
  sources.report("no usable sources file",
                 "no sources.yaml found or all failed to parse; using empty meta");
  return {};
}

SourceMetaMap read_sources_as_written(const fs::path& path, const SkipReporter& skips) {
  try {
    const auto content = read_file_if_exists(path, kConfigFileLimit);
    // Unlike load_sources, no other path is tried and a missing file is not reported.
    if (!content) return {};
    std::istringstream in(*content);
    return read_sources_config(in).meta;
  } catch (const FileRefused& refused) {
    skips.with_prefix("[sources] ")
        .report("unusable sources file", std::string("skipped: ") + refused.what());
  } catch (const std::exception&) {
    // An unreadable or invalid file gives no metadata.
  }
  return {};
}

}  // namespace zelvo::config
