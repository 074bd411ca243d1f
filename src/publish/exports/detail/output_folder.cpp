/*
 * Creates the folders above an export file; a bare file name has an empty parent, so nothing is
 * created.
 */
#include "publish/exports/detail/output_folder.hpp"

#include "common/platform/atomic_file.hpp"

namespace zelvo::publish::detail {

void create_parent_folder(const std::filesystem::path& file) {
  const std::filesystem::path folder = file.parent_path();
  if (!folder.empty()) platform::create_output_folders(folder);
}

}  // namespace zelvo::publish::detail
