#pragma once
// The ".env" loader: variables for the process environment from the first
// ".env" file found in a folder or any folder above it.
//
// Accepted lines: empty lines and "#" comments; `[export ]KEY=VALUE` where KEY
// is a letter or "_" followed by letters, digits, "_" or "."; spaces around
// "=" are allowed. VALUE is unquoted (trimmed; " #" starts a comment),
// single-quoted (taken literally) or double-quoted (with the escapes \n, \r,
// \t, \\, \" and \$). Any other line cannot be parsed.
//
// A ".env" decides API keys and proxies, so only a file the user controls is
// loaded: a regular file owned by the user (or root) that group and others
// cannot write.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/core/environment.hpp"
#include "common/core/skip_reporter.hpp"

namespace zelvo {

struct DotenvVariable {
  std::string name;
  std::string value;

  bool operator==(const DotenvVariable&) const = default;
};

// The variables of a ".env" text in line order, up to the first line that
// cannot be parsed (that line and the ones after it are left out).
std::vector<DotenvVariable> parse_dotenv(std::string_view text);

// What load_dotenv() did.
struct DotenvLoad {
  std::optional<std::filesystem::path> file;  // the file loaded, if any
  std::vector<std::string> applied;           // the variables it set, in file order
};

// Looks for a regular file ".env" in `start_folder`, then in each folder above
// it, and loads the first one found: each variable is set in the process
// environment unless `env` already answers it. Loading stops at a line that
// cannot be parsed. A file that is not trusted (see above), not a regular
// file when opened or larger than kConfigFileLimit is not loaded: one "[env] "
// line naming it goes to `skips`. Never fails; a file that cannot be read is
// passed over without a message.
DotenvLoad load_dotenv(const std::filesystem::path& start_folder, const SkipReporter& skips,
                       const EnvLookup& env = process_env);

}  // namespace zelvo
