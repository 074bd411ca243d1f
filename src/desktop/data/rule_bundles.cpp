#include "desktop/data/rule_bundles.hpp"

#include <set>
#include <stdexcept>

#include "common/core/errors.hpp"
#include "common/platform/atomic_file.hpp"
#include "common/platform/posix_file.hpp"

namespace zelvo::desktop {
namespace {

namespace fs = std::filesystem;

struct BundleKind {
  const char* query;
  const char* subfolder;
  const char* extension;
  const char* default_stem;
  const char* bundle_file;
  const char* separator;
};

const BundleKind kYara{
    "SELECT name, content FROM artifacts WHERE kind='yara' ORDER BY item_id ASC, id ASC",
    "yara",
    ".yar",
    "yara_rule",
    "yara_bundle.yar",
    "\n\n/* ---- next rule ---- */\n\n"};

const BundleKind kSnort{
    "SELECT name, content FROM artifacts WHERE kind='snort' ORDER BY item_id ASC, id ASC",
    "snort",
    ".rules",
    "snort_rule",
    "snort_bundle.rules",
    "\n\n# ---- next rule ----\n\n"};

bool kept_in_file_name(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

// `stem`, or `stem` followed by "_1", "_2" ... until it is not yet in `used`;
// the stem found is added to `used`.
std::string unique_stem(const std::string& stem, std::set<std::string>& used) {
  std::string candidate = stem;
  for (std::size_t n = 1; used.contains(candidate); ++n) candidate = stem + "_" + std::to_string(n);
  used.insert(candidate);
  return candidate;
}

// The rule file `stem` + extension directly inside `rules`; refuses any path
// that would resolve elsewhere (the stem's characters already rule that out).
fs::path rule_file_path(const fs::path& rules, const std::string& stem, const char* extension) {
  const fs::path file = rules / (stem + extension);
  if (file.filename() != fs::path(stem + extension) ||
      file.lexically_normal().parent_path() != rules.lexically_normal()) {
    throw std::runtime_error("rule file name outside the export folder: " + stem);
  }
  return file;
}

void write_whole_file(const fs::path& path, std::string_view content,
                      platform::AtomicFile::Flush flush = platform::AtomicFile::Flush::each_file) {
  platform::AtomicFile file(path);
  file.write(content);
  file.commit(flush);
}

fs::path export_bundle(db::Connection& db, const fs::path& folder, const BundleKind& kind) {
  const fs::path rules = folder / kind.subfolder;
  platform::create_output_folders(folder);
  platform::create_output_folders(rules);

  auto rows = db.prepare(kind.query);
  std::string bundle;
  std::size_t written = 0;
  std::set<std::string> used;
  while (rows.step()) {
    const auto name = rows.column_optional_text(0);
    const std::string content = rows.column_text(1);
    const std::string stem = unique_stem(rule_file_stem(name, written, kind.default_stem), used);
    const fs::path file = rule_file_path(rules, stem, kind.extension);
    with_context("write " + file.string(),
                 [&] { write_whole_file(file, content, platform::AtomicFile::Flush::by_caller); });
    bundle += content;
    bundle += kind.separator;
    ++written;
  }
  // The rule files reach the disk together, in one flush instead of two per
  // file (a frame held for seconds on a few thousand rules).
  platform::sync_file_system(rules);
  const fs::path bundle_path = folder / kind.bundle_file;
  write_whole_file(bundle_path, bundle);
  return bundle_path;
}

}  // namespace

std::string rule_file_stem(const std::optional<std::string>& name, std::size_t rules_written,
                           std::string_view default_stem) {
  const std::string base = name ? *name : "rule_" + std::to_string(rules_written);
  std::string stem;
  bool in_multibyte = false;
  for (char c : base) {
    if (stem.size() == kMaxRuleStemBytes) break;
    const auto byte = static_cast<unsigned char>(c);
    // The bytes that continue a UTF-8 character add nothing: the character
    // became one "_" at its first byte.
    const bool continuation = (byte & 0xC0) == 0x80;
    if (continuation && in_multibyte) continue;
    in_multibyte = byte >= 0x80;
    stem += kept_in_file_name(c) ? c : '_';
  }
  if (stem.find_first_not_of('_') == std::string::npos) return std::string(default_stem);
  return stem;
}

fs::path export_yara_bundle(db::Connection& db, const fs::path& folder) {
  return export_bundle(db, folder, kYara);
}

fs::path export_snort_bundle(db::Connection& db, const fs::path& folder) {
  return export_bundle(db, folder, kSnort);
}

}  // namespace zelvo::desktop
