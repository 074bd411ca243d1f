#pragma once
// The update endpoint's answer and the comparison of its version with the
// console's own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::desktop {

struct UpdateInfo {
  std::string version;
  std::string download_url;
  std::optional<std::string> notes;
  std::optional<std::string> changelog_url;
  friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

// The console's own version.
inline constexpr std::string_view kConsoleVersion = "1.3.1";

// The pieces of `version` between dots (empty pieces count), each read as an
// unsigned 32-bit decimal with an optional leading "+"; a piece that does not
// read so counts as 0.
std::vector<std::uint32_t> version_parts(std::string_view version);

// Whether `offered` is greater than the console's own version, comparing the
// parts in order with the shorter list padded with zeros.
bool is_newer_version(std::string_view offered);

}  // namespace zelvo::desktop
