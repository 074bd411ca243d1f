#pragma once
// Golden-file checks: a report compared byte for byte with a file below
// tests/data. Run with ZELVO_UPDATE_GOLDEN=1 to rewrite the files from the
// current output (then review the diff).

#include <string>
#include <string_view>

namespace zelvo::testing {

// Adds a test failure naming the first differing line when `actual` differs
// from the file `relative_path` below tests/data.
void expect_golden(std::string_view actual, const std::string& relative_path);

}  // namespace zelvo::testing
