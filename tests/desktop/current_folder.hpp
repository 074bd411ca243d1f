#pragma once
// Runs a test in another current folder: the console writes its rule exports
// beneath the current folder, and a bare database name means a file there.
// The folder it replaced comes back when the object goes.

#include <filesystem>

namespace zelvo::desktop::testing_support {

class CurrentFolder {
 public:
  explicit CurrentFolder(const std::filesystem::path& folder)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;
  ~CurrentFolder() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

}  // namespace zelvo::desktop::testing_support
