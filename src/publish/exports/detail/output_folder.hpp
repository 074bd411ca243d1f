#pragma once
// The folder of an export file, made when missing.

#include <filesystem>

namespace zelvo::publish::detail {

// Creates the folder that holds `file`, with any missing parents, under the
// output rule of the file writer (no other user's link is followed); nothing
// when `file` has no folder part. A failure is the file system's error.
void create_parent_folder(const std::filesystem::path& file);

}  // namespace zelvo::publish::detail
