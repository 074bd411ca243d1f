#pragma once
// The rule bundle exports: every stored YARA (Snort) rule as a file of its
// own in the subfolder "yara" ("snort") of an export folder, and all of them
// in one bundle file inside it, each followed by a separator line. Each
// returns the bundle file's path, or throws an error whose outermost message
// is what the console shows: the system's text when a folder cannot be made,
// the database's text when the rules cannot be read, "write {path}" when a
// rule file cannot be written.
//
// A rule file is named from the rule's name: ASCII letters, digits, "-", "."
// and "_" are kept, every other character becomes "_", the result is cut to
// kMaxRuleStemBytes, and a name that is then empty or only underscores takes
// the kind's default stem ("yara_rule"); an unnamed rule is "rule_{n}" with n
// the count of rules written before it. A stem already used in this export
// gets "_1", "_2" ... appended. The file always lies directly inside the rule
// subfolder: no name can reach outside it.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/db/database.hpp"

namespace zelvo::desktop {

// Longest stem kept from a rule's name, so that the stem with a number and
// the extension stays within a file name's 255 bytes.
inline constexpr std::size_t kMaxRuleStemBytes = 200;

// The cleaned stem of one rule before it is made unique.
std::string rule_file_stem(const std::optional<std::string>& name, std::size_t rules_written,
                           std::string_view default_stem);

std::filesystem::path export_yara_bundle(db::Connection& db, const std::filesystem::path& folder);
std::filesystem::path export_snort_bundle(db::Connection& db, const std::filesystem::path& folder);

}  // namespace zelvo::desktop
