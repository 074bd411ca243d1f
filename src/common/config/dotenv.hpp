#pragma once
// The ".env" loader: variables for the process environment from the first
// ".env" file found in a folder or any folder above it.
//
// Accepted lines: empty lines and "#" comments; `[export ]KEY=VALUE` where KEY
// is a letter or "_" followed by letters, digits, "_" or "."; spaces around
// "=" are allowed. VALUE is unquoted (trimmed; " #" starts a comment),
// single-quoted (taken literally) or double-quoted (with the escapes \n, \r,
// \t, \\, \" and \$). Any other line cannot be parsed.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvo {

struct DotenvVariable {
  std::string name;
  std::string value;

  bool operator==(const DotenvVariable&) const = default;
};

// The variables of a ".env" text in line order, up to the first line that
// cannot be parsed (that line and the ones after it are left out).
std::vector<DotenvVariable> parse_dotenv(std::string_view text);

// Looks for a regular file ".env" in `start_folder`, then in each folder above
// it, and loads the first one found: each variable is set unless the process
// environment already has it. Loading stops at a line that cannot be parsed.
// Never fails and prints nothing; returns the file loaded, if any.
std::optional<std::filesystem::path> load_dotenv(const std::filesystem::path& start_folder);

}  // namespace zelvo
