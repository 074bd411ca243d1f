#include "publish/exports/stix_object.hpp"

#include <fmt/compile.h>
#include <fmt/format.h>

#include "publish/exports/stix_export.hpp"

namespace zelvo::publish {
namespace {

using Json = nlohmann::json;  // members sorted by name at every level

// The object path a pattern compares, by indicator type and value shown.
std::optional<std::string_view> pattern_path(std::string_view type, std::string_view shown,
                                             Md5HashName md5) {
  if (type == "ip") {
    return shown.find(':') != std::string_view::npos ? "ipv6-addr:value" : "ipv4-addr:value";
  }
  if (type == "domain") return "domain-name:value";
  if (type == "url") return "url:value";
  if (type == "email") return "email-addr:value";
  if (type == "md5") return md5 == Md5HashName::quoted ? "file:hashes.'MD5'" : "file:hashes.MD5";
  if (type == "sha1") return "file:hashes.'SHA-1'";
  if (type == "sha256") return "file:hashes.'SHA-256'";
  return std::nullopt;
}

// The members of every object; the source's texts are moved into it.
Json object_head(std::string_view type, StixObjectSource& source) {
  Json object;
  object["type"] = type;
  object["spec_version"] = "2.1";
  object["id"] = std::move(source.id);
  object["created"] = std::move(source.times.created);
  object["modified"] = std::move(source.times.modified);
  return object;
}

Json vulnerability(StixObjectSource& source, std::string shown) {
  Json object = object_head("vulnerability", source);
  if (std::optional<std::string> cve_id = cve_reference_id(shown)) {
    object["external_references"] =
        Json::array({{{"source_name", "cve"}, {"external_id", std::move(*cve_id)}}});
  }
  object["name"] = std::move(shown);
  return object;
}

}  // namespace

std::optional<Json> stix_object(StixObjectSource source, Md5HashName md5) {
  std::string shown = stix_shown_value(source.type, source.value);
  if (source.type == "cve") return vulnerability(source, std::move(shown));
  const std::optional<std::string_view> path = pattern_path(source.type, shown, md5);
  if (!path) return std::nullopt;
  Json valid_from = source.times.created;
  Json object = object_head("indicator", source);
  object["pattern"] = fmt::format(FMT_COMPILE("[{} = '{}']"), *path, escape_stix_value(shown));
  object["pattern_type"] = "stix";
  object["valid_from"] = std::move(valid_from);
  return object;
}

}  // namespace zelvo::publish
