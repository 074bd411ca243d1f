#include "ingest/stix_import/detail/stix_bundle.hpp"

#include <array>
#include <stdexcept>
#include <utility>

#include "common/json/json_reader.hpp"

namespace zelvo::ingest::detail {
namespace {

using Json = nlohmann::json;

constexpr std::array<std::string_view, 3> kBundleKeys = {"type", "id", "objects"};

std::string kind_name(const Json& value) { return value.type_name(); }

[[noreturn]] void wrong_kind(std::string_view key, const Json& value, std::string_view expected) {
  throw std::runtime_error("invalid type: " + kind_name(value) + ", expected " +
                           std::string(expected) + " for key `" + std::string(key) + "`");
}

// The parse, refusing a second occurrence of a bundle key at the top level
// and nesting far deeper than any STIX object (a 256 MiB file of nothing but
// "[" would otherwise take tens of gigabytes).
Json parse_refusing_duplicate_keys(std::string_view text) {
  return read_outside_json(text, {.repeated = RepeatedTopKeys::refuse, .watched_keys = kBundleKeys})
      .document;
}

}  // namespace

StixBundle parse_stix_bundle(std::string_view text) {
  Json document = parse_refusing_duplicate_keys(text);
  if (!document.is_object()) wrong_kind("bundle", document, "a bundle object");
  StixBundle bundle;
  const auto type = document.find("type");
  if (type == document.end()) throw std::runtime_error("missing field `type`");
  if (!type->is_string()) wrong_kind("type", *type, "a string");
  bundle.type = type->get<std::string>();
  if (const auto id = document.find("id"); id != document.end() && !id->is_null()) {
    if (!id->is_string()) wrong_kind("id", *id, "a string or null");
    bundle.id = id->get<std::string>();
  }
  if (const auto objects = document.find("objects");
      objects != document.end() && !objects->is_null()) {
    if (!objects->is_array()) wrong_kind("objects", *objects, "an array or null");
    bundle.objects = std::move(*objects);
  }
  return bundle;
}

}  // namespace zelvo::ingest::detail
