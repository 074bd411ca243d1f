#pragma once
// The rule bundle exports: every stored YARA (Snort) rule as a file of its
// own in the subfolder "yara" ("snort") of an export folder, and all of them
// in one bundle file inside it. Each returns the bundle file's path, or
// throws an error whose outermost message is what the console shows.

#include <filesystem>

#include "common/db/database.hpp"

namespace zelvo::desktop {

std::filesystem::path export_yara_bundle(db::Connection& db, const std::filesystem::path& folder);
std::filesystem::path export_snort_bundle(db::Connection& db, const std::filesystem::path& folder);

}  // namespace zelvo::desktop
