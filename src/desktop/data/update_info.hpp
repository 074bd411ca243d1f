#pragma once
// The update endpoint's answer, read from its JSON, and the comparison of its
// version with the console's own.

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

// Reads the endpoint's JSON object: "version" and "download_url" strings
// (required), "notes" and "changelog_url" strings or null (optional); other
// keys are ignored. Throws std::runtime_error with the reader's message for a
// body that is not JSON, a missing required key, a key given twice or a value
// of the wrong type.
UpdateInfo parse_update_info(std::string_view body);

// The console's own version.
inline constexpr std::string_view kConsoleVersion = "1.3.1";

// The pieces of `version` between dots (empty pieces count), each read as an
// unsigned 32-bit decimal with an optional leading "+"; a piece that does not
// read so counts as 0.
std::vector<std::uint32_t> version_parts(std::string_view version);

// Whether `offered` is greater than the console's own version, comparing the
// parts in order with the shorter list padded with zeros. A leading "v" or
// "V" ("v1.4.0") is not part of the number.
bool is_newer_version(std::string_view offered);

}  // namespace zelvo::desktop
