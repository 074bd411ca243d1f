/*
 * Resolves a fixture path against the build-set ZELVO_TEST_DATA_DIR and reads it through the
 * sandbox's file reader.
 */
#include "support/test_data.hpp"

#include "support/sandbox.hpp"

namespace zelvo::testing {

std::string read_test_data(const std::filesystem::path& relative_path) {
  return test::read_text_file(std::filesystem::path(ZELVO_TEST_DATA_DIR) / relative_path);
}

}  // namespace zelvo::testing
