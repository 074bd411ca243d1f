/*
 * Compares test output with a file below the test-data directory, or rewrites that file instead
 * when ZELVO_UPDATE_GOLDEN is exactly "1". On a mismatch, first_difference locates the first
 * differing line for the failure message.
 */
#include "support/golden.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/test_data.hpp"

namespace zelvo::testing {
namespace {

std::string first_difference(std::string_view expected, std::string_view actual) {
  std::size_t line = 1;
  std::size_t start = 0;
  for (std::size_t i = 0; i < std::min(expected.size(), actual.size()); ++i) {
    if (expected[i] != actual[i]) break;
    if (expected[i] == '\n') {
      ++line;
      start = i + 1;
    }
  }
  auto line_at = [start](std::string_view text) {
    // Clamping `start` gives an empty line, not an out-of-range substr, for the text that ended
    // earlier.
    const auto rest = text.substr(std::min(start, text.size()));
    return std::string(rest.substr(0, rest.find('\n')));
  };
  return "first difference on line " + std::to_string(line) + "\n  expected: " + line_at(expected) +
         "\n  actual:   " + line_at(actual);
}

}  // namespace

void expect_golden(std::string_view actual, const std::string& relative_path) {
  const auto path = std::filesystem::path(ZELVO_TEST_DATA_DIR) / relative_path;
  const char* update = std::getenv("ZELVO_UPDATE_GOLDEN");
  // An unset variable or any other value means compare.
  if (update != nullptr && std::string_view(update) == "1") {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  if (!std::filesystem::exists(path)) {
    // A missing file fails the test rather than counting as empty expected output.
    ADD_FAILURE() << "missing golden file " << path << " (ZELVO_UPDATE_GOLDEN=1 writes it)";
    return;
  }
  const std::string expected = read_test_data(relative_path);
  if (expected != actual) {
    ADD_FAILURE() << "output differs from " << path << ": " << first_difference(expected, actual)
                  << "\nwhole output:\n"
                  << actual;
  }
}

}  // namespace zelvo::testing
