#pragma once
// Where the running program lives on disk.

#include <filesystem>
#include <optional>

namespace zelvo::platform {

// The absolute path of the running executable, or nothing when the system
// cannot tell (no /proc, or the link cannot be read).
std::optional<std::filesystem::path> executable_path();

}  // namespace zelvo::platform
