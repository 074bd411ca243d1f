#include "ingest/stix_import/detail/stix_bundle.hpp"

#include <array>
#include <stdexcept>
#include <utility>

namespace zelvo::ingest::detail {
namespace {

using Json = nlohmann::json;

constexpr std::array<std::string_view, 3> kBundleKeys = {"type", "id", "objects"};

std::string kind_name(const Json& value) { return value.type_name(); }

[[noreturn]] void wrong_kind(std::string_view key, const Json& value, std::string_view expected) {
  throw std::runtime_error("invalid type: " + kind_name(value) + ", expected " +
                           std::string(expected) + " for key `" + std::string(key) + "`");
}

// Far deeper than any STIX object. Unbounded, a file of nothing but "["
// grew the document by over 100 bytes per byte read: a 256 MiB file would
// have taken tens of gigabytes.
constexpr int kMaxJsonDepth = 512;

// The parse, refusing a second occurrence of a bundle key at the top level
// and nesting deeper than kMaxJsonDepth.
Json parse_refusing_duplicate_keys(std::string_view text) {
  std::array<bool, kBundleKeys.size()> seen{};
  const auto callback = [&seen](int depth, Json::parse_event_t event, Json& parsed) {
    const bool opens =
        event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    if (opens && depth >= kMaxJsonDepth) {
      throw std::runtime_error("JSON nests deeper than " + std::to_string(kMaxJsonDepth) +
                               " levels");
    }
    if (event != Json::parse_event_t::key || depth != 1) return true;
    const auto& key = parsed.get_ref<const std::string&>();
    for (std::size_t k = 0; k < kBundleKeys.size(); ++k) {
      if (key != kBundleKeys[k]) continue;
      if (seen[k]) throw std::runtime_error("duplicate field `" + key + "`");
      seen[k] = true;
    }
    return true;
  };
  // The reader refuses anything but white space after the value.
  return Json::parse(text.begin(), text.end(), callback);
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
