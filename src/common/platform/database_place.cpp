#include "common/platform/database_place.hpp"

namespace zelvo::platform {

DatabasePlace place_database(const std::filesystem::path& path) {
  return detail::place_database(path);
}

std::string database_file_refusal(int folder, const std::string& name, const std::string& shown,
                                  bool must_exist) {
  return detail::database_file_refusal(folder, name, shown, must_exist);
}

}  // namespace zelvo::platform
