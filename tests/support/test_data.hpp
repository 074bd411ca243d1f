#pragma once
// The one reader of test fixtures: files below tests/data, read whole as
// bytes. A fixture that cannot be read fails the test loudly instead of
// reading as empty text.

#include <filesystem>
#include <string>

namespace zelvo::testing {

// The bytes of tests/data/<relative_path>; throws std::runtime_error naming
// the file when it cannot be read.
std::string read_test_data(const std::filesystem::path& relative_path);

}  // namespace zelvo::testing
