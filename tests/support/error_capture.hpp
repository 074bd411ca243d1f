#pragma once
// Runs a step that is expected to fail and returns what it threw.

#include <functional>
#include <string>
#include <vector>

namespace zelvo::testing {

// The error chain (outermost first) of what `step` throws, or {"no error"}.
std::vector<std::string> chain_of_error(const std::function<void()>& step);

// The outermost message of what `step` throws, or "no error".
std::string message_of_error(const std::function<void()>& step);

}  // namespace zelvo::testing
