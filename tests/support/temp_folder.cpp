/*
 * Creates a uniquely named folder under the system temporary folder at construction, lets tests
 * write files below it, and removes the whole tree, ignoring errors, at destruction.
 */
#include "support/temp_folder.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace zelvo::testing {

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zelvo-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  }
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// create_directories runs on every write; for a plain file name the parent is the folder itself,
// which already exists, so nothing new is made.
std::filesystem::path TempFolder::write(const std::filesystem::path& relative,
                                        std::string_view content) const {
  const std::filesystem::path target = path_ / relative;
  std::filesystem::create_directories(target.parent_path());
  std::ofstream file(target, std::ios::binary | std::ios::trunc);
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!file) throw std::runtime_error("cannot write " + target.string());
  return target;
}

}  // namespace zelvo::testing
