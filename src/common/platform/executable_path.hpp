#pragma once
// Where the running program lives on disk.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::platform {

// The absolute path of the running executable, or nothing when the system
// cannot tell (no /proc, or the link cannot be read).
std::optional<std::filesystem::path> executable_path();

// The file name of the program `stem` on this platform: the stem itself, as
// programs here carry no ".exe" suffix ("zelvo-ti" for the Windows
// "zelvo-ti.exe").
std::string program_file_name(std::string_view stem);

}  // namespace zelvo::platform
