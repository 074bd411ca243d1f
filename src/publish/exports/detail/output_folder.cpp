#include "publish/exports/detail/output_folder.hpp"

namespace zelvo::publish::detail {

void create_parent_folder(const std::filesystem::path& file) {
  const std::filesystem::path folder = file.parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder);
}

}  // namespace zelvo::publish::detail
