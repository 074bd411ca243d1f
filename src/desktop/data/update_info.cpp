/*
 * Reads the update server's JSON answer into UpdateInfo and compares an offered version with the
 * console's own. Parsing rejects repeated top-level keys, a document that is not an object, a
 * missing or non-text version or download_url, and a non-text notes or changelog_url; errors from
 * the JSON library are rethrown as runtime_error. Versions compare dot-separated parts as numbers,
 * the shorter one padded with zeros.
 */
#include "desktop/data/update_info.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "common/json/json_reader.hpp"

namespace zelvo::desktop {
namespace {

// A part that does not read as one unsigned number counts as 0: "7" and "+7" are 7, while "++7",
// "-1", "7rc1", an empty part and a value past 32 bits are all 0.
std::uint32_t read_part(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty() || piece.front() == '+' || piece.front() == '-') return 0;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (error != std::errc() || end != piece.data() + piece.size()) return 0;
  return value;
}

using Json = nlohmann::json;

// The top-level keys, each allowed once (the reader keeps the last of a key
// given twice, so repeats are collected while parsing). A text that is not
// JSON is reported before a repeated key.
Json parse_without_repeated_keys(std::string_view body) {
  JsonRead read = read_outside_json(body, {.repeated = RepeatedTopKeys::collect});
  if (!read.repeated_top_keys.empty()) {
    throw std::runtime_error("duplicate field `" + read.repeated_top_keys.front() + "`");
  }
  return std::move(read.document);
}

std::string required_text(const Json& document, const char* key) {
  const auto found = document.find(key);
  if (found == document.end()) throw std::runtime_error(std::string("missing field `") + key + "`");
  if (!found->is_string()) {
    throw std::runtime_error(std::string("invalid type for `") + key + "`: expected a string");
  }
  return found->get<std::string>();
}

std::optional<std::string> optional_text(const Json& document, const char* key) {
  const auto found = document.find(key);
  // A null value reads as absent, so "notes": null and no notes at all give the same result.
  if (found == document.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) {
    throw std::runtime_error(std::string("invalid type for `") + key +
                             "`: expected a string or null");
  }
  return found->get<std::string>();
}

}  // namespace

UpdateInfo parse_update_info(std::string_view body) {
  Json document;
  try {
    document = parse_without_repeated_keys(body);
  } catch (const Json::exception& error) {
    throw std::runtime_error(error.what());
  }
  if (!document.is_object()) throw std::runtime_error("expected a JSON object");
  UpdateInfo info;
  info.version = required_text(document, "version");
  info.download_url = required_text(document, "download_url");
  info.notes = optional_text(document, "notes");
  info.changelog_url = optional_text(document, "changelog_url");
  return info;
}

std::vector<std::uint32_t> version_parts(std::string_view version) {
  std::vector<std::uint32_t> parts;
  while (true) {
    const auto dot = version.find('.');
    // substr with npos takes the rest, so "1.2" gives {1, 2}, "1..2" gives {1, 0, 2} and a text
    // without dots gives one part.
    parts.push_back(read_part(version.substr(0, dot)));
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
  }
  return parts;
}

bool is_newer_version(std::string_view offered) {
  // The "v" or "V" prefix is dropped only from the offer, so "v2.0" reads as 2.0.
  if (offered.starts_with('v') || offered.starts_with('V')) offered.remove_prefix(1);
  auto theirs = version_parts(offered);
  auto ours = version_parts(kConsoleVersion);
  // Padding makes "1.2" equal "1.2.0", so an equal offer is not newer; the first differing part
  // decides, e.g. 1.10 beats 1.9 since 10 > 9.
  const std::size_t length = std::max(theirs.size(), ours.size());
  theirs.resize(length, 0);
  ours.resize(length, 0);
  for (std::size_t i = 0; i < length; ++i) {
    if (theirs[i] != ours[i]) return theirs[i] > ours[i];
  }
  return false;
}

}  // namespace zelvo::desktop
