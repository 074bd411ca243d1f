/*
 * Loads a fixture from the folder named by the ZELVO_TEST_DATA_DIR macro, which the build must
 * define, as raw bytes, and throws std::runtime_error naming the full path when it cannot be
 * opened.
 */
#pragma once
// Reads a fixture below tests/data as bytes.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace zelvo::testing {

inline std::string read_test_data(const std::string& relative_path) {
  const auto path = std::filesystem::path(ZELVO_TEST_DATA_DIR) / relative_path;
  // Binary mode keeps every byte, including line endings, exactly as stored.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + path.string());
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace zelvo::testing
