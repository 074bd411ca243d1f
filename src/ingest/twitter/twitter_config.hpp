#pragma once
// twitter.yaml and the choice of every X/Twitter setting between the file,
// the command line and the environment.
//
// The file is one YAML document whose top level is a mapping; each command
// reads only its own keys. A tag on a value (!name value) is looked through.
// A scalar counts by its YAML type: a quoted "50" is a string, not a number;
// a plain 50 is a number, not a string. A top level that is not a mapping
// makes every key absent.

#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/environment.hpp"

namespace zelvo::ingest {

// The API's accepted range of max_results: recent search 10-100, user
// timelines 5-100.
inline constexpr std::uint64_t kSearchMinResults = 10;
inline constexpr std::uint64_t kTimelineMinResults = 5;
inline constexpr std::uint64_t kMaxResults = 100;

// The elements of the sequence at `key` that are strings, in file order, as
// written; other elements are skipped. Absent or not a sequence: empty.
std::vector<std::string> yaml_string_list(const YAML::Node& document, std::string_view key);
// The string at `key`, or none.
std::optional<std::string> yaml_string(const YAML::Node& document, std::string_view key);
// The boolean at `key`, or none.
std::optional<bool> yaml_bool(const YAML::Node& document, std::string_view key);
// The non-negative integer at `key` (decimal, 0x hex or 0o octal), or none
// for a negative or fractional number, any other type, a number beyond 64
// bits and a missing key.
std::optional<std::uint64_t> yaml_as_number(const YAML::Node& document, std::string_view key);

// Where the bearer token came from. Only the environment keeps it out of
// shell histories, process lists and configuration files.
enum class BearerSource { command_line, file, environment };

struct Bearer {
  std::string token;
  BearerSource source;
};

// The --bearer value when given (even empty); else the file's `bearer`
// string; else TWITTER_BEARER when set and valid UTF-8 (unchanged, possibly
// empty); else none.
std::optional<Bearer> resolve_bearer(const std::optional<std::string>& option,
                                     const YAML::Node& document, const EnvLookup& env);

// The one warning printed when the token was not taken from the environment;
// it never holds the token.
std::optional<std::string> bearer_warning(BearerSource source);

// Throws when the token holds a byte that cannot go into a header line (a
// control character such as a line break); the message does not show it.
void check_bearer_for_header(std::string_view token);

// `value` brought into [low, kMaxResults].
std::uint64_t clamp_max_results(std::uint64_t value, std::uint64_t low);

}  // namespace zelvo::ingest
