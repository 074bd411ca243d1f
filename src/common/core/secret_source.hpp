#pragma once
// Where a secret (an API key, a bearer token) came from, and the one warning
// a command prints when it did not come from the environment: a value on the
// command line shows in shell histories and to every local user in the
// process list; one in a file stays on disk.

#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

enum class SecretSource { command_line, file, environment };

// "<tag>warning: the <what> was given on the command line; the environment
// variable <variable> is the safer place for it", or for a file "... was
// read from the <file_name> file; ..."; none from the environment. The
// warning never holds the secret.
std::optional<std::string> secret_source_warning(std::string_view tag, std::string_view what,
                                                 std::string_view variable, SecretSource source,
                                                 std::string_view file_name = {});

}  // namespace zelvo
