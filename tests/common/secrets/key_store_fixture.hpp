#pragma once
// Test fixture for the key store and the data-protection layer: every test
// gets its own temporary folder, its own XDG_CONFIG_HOME (so its own master
// key) and its own key file, and the environment is restored afterwards.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/secrets/secrets_store.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::testing_support {

// Sets or unsets one environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() { set(old_); }

  void set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

inline void write_bytes(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

inline std::vector<std::uint8_t> to_bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

inline std::string to_text(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// The file's mode bits (permissions only).
inline unsigned mode_of(const std::filesystem::path& path) {
  return static_cast<unsigned>(std::filesystem::status(path).permissions());
}

class KeyStoreTest : public ::testing::Test {
 protected:
  // 2024-01-31 12:00:00 UTC.
  static constexpr std::chrono::sys_seconds kNow{std::chrono::seconds(1706702400)};

  std::filesystem::path config_home() const { return root_.path() / "xdg"; }
  std::filesystem::path key_file() const {
    return root_.path() / "app" / "config" / "secrets.json";
  }
  SecretStore store() const { return SecretStore{key_file(), kNow}; }

  testing::TempFolder root_;
  ScopedEnv xdg_{"XDG_CONFIG_HOME", config_home().string()};
};

}  // namespace zelvo::testing_support
