/*
 * Builds the STIX 2.1 indicator or vulnerability for one stored value, either as a JSON value
 * (stix_object) or written straight as compact text (append_stix_object_text). Both paths share
 * pattern_path, which picks the compared path by type or gives none, and pattern_text, which puts
 * the escaped shown value into the pattern. The text writers spell out each member name in the
 * order the sorted JSON dump writes them. A member added to one path must therefore be added at
 * the matching place in the other, or the two outputs stop being the same bytes.
 */
#include "publish/exports/stix_object.hpp"

#include <fmt/compile.h>
#include <fmt/format.h>

#include "common/json/json_dump.hpp"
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
  // Both callers handle cve before calling here; any type not listed gives none, which they turn
  // into false or no object.
  return std::nullopt;
}

std::string pattern_text(std::string_view path, std::string_view shown) {
  // The shown value is passed through escape_stix_value before it is put between the pattern's
  // single quotes.
  return fmt::format(FMT_COMPILE("[{} = '{}']"), path, escape_stix_value(shown));
}

// The members of every object; the source's texts are moved into it.
Json object_head(std::string_view type, StixObjectSource& source) {
  // The source's id and times are moved from, so callers must take anything they still need from
  // them first.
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
  // The reference is added only when cve_reference_id gives an id; otherwise the vulnerability
  // carries just its name.
  if (std::optional<std::string> cve_id = cve_reference_id(shown)) {
    object["external_references"] =
        Json::array({{{"source_name", "cve"}, {"external_id", std::move(*cve_id)}}});
  }
  // shown is moved last because cve_reference_id reads it above.
  object["name"] = std::move(shown);
  return object;
}

// Writers of the compact text, member by member in ascending byte order of
// the names, as dump_json writes the object made above.
void append_member(std::string& out, std::string_view name_and_colon, std::string_view value) {
  // The prefix carries the opening brace or the comma before the name, so each caller controls the
  // separators.
  out += name_and_colon;
  append_json_string(out, value);
}

void append_vulnerability_text(std::string& out, const StixObjectSource& source,
                               const std::string& shown) {
  // The order created, external_references, id, modified, name, spec_version, type matches the
  // sorted dump, as does external_id before source_name inside the reference.
  append_member(out, "{\"created\":", source.times.created);
  if (std::optional<std::string> cve_id = cve_reference_id(shown)) {
    append_member(out, ",\"external_references\":[{\"external_id\":", *cve_id);
    out += ",\"source_name\":\"cve\"}]";
  }
  append_member(out, ",\"id\":", source.id);
  append_member(out, ",\"modified\":", source.times.modified);
  append_member(out, ",\"name\":", shown);
  out += ",\"spec_version\":\"2.1\",\"type\":\"vulnerability\"}";
}

void append_indicator_text(std::string& out, const StixObjectSource& source,
                           std::string_view pattern, std::string_view label) {
  append_member(out, "{\"created\":", source.times.created);
  append_member(out, ",\"id\":", source.id);
  // This prefix opens the labels array and the next prefix closes it, so it holds exactly the one
  // label.
  append_member(out, ",\"labels\":[", label);
  append_member(out, "],\"modified\":", source.times.modified);
  append_member(out, ",\"pattern\":", pattern);
  out += ",\"pattern_type\":\"stix\",\"spec_version\":\"2.1\",\"type\":\"indicator\"";
  // valid_from repeats "created", as in stix_object.
  append_member(out, ",\"valid_from\":", source.times.created);
  out += '}';
}

}  // namespace

bool append_stix_object_text(std::string& out, const StixObjectSource& source, Md5HashName md5,
                             std::string_view indicator_label) {
  // The shown value is computed once, and cve is handled before any pattern path is looked up.
  const std::string shown = stix_shown_value(source.type, source.value);
  if (source.type == "cve") {
    append_vulnerability_text(out, source, shown);
    return true;
  }
  const std::optional<std::string_view> path = pattern_path(source.type, shown, md5);
  if (!path) return false;
  append_indicator_text(out, source, pattern_text(*path, shown), indicator_label);
  return true;
}

std::optional<Json> stix_object(StixObjectSource source, Md5HashName md5) {
  std::string shown = stix_shown_value(source.type, source.value);
  // source is a copy owned here, so vulnerability and object_head can move its strings out.
  if (source.type == "cve") return vulnerability(source, std::move(shown));
  const std::optional<std::string_view> path = pattern_path(source.type, shown, md5);
  if (!path) return std::nullopt;
  // "created" is copied before object_head moves it out of source.
  Json valid_from = source.times.created;
  Json object = object_head("indicator", source);
  object["pattern"] = pattern_text(*path, shown);
  object["pattern_type"] = "stix";
  object["valid_from"] = std::move(valid_from);
  return object;
}

}  // namespace zelvo::publish
