/*
 * Reads the /proc/self/exe link for the executable's path; a failed read or an empty result gives
 * nothing.
 */
#include "common/platform/executable_path.hpp"

#include <system_error>

namespace zelvo::platform {

std::optional<std::filesystem::path> executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || path.empty()) return std::nullopt;
  return path;
}

std::string program_file_name(std::string_view stem) { return std::string(stem); }

}  // namespace zelvo::platform
