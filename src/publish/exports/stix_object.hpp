#pragma once
// The STIX 2.1 object made from one stored indicator, as the bundle export
// and the TAXII server's curated collection both write it.
//
// An ip (ipv4-addr, or ipv6-addr when the value shown holds ':'), domain,
// url, email, md5, sha1 or sha256 value becomes an "indicator" with a STIX
// pattern over the value shown (see stix_shown_value), a cve value a
// "vulnerability"; any other type has no object. The object made here holds
// the members both writers give it; the export adds its own members to the
// value (its enrichment figures, an indicator's name and labels by type), the
// server has the object written straight as text with the one label of its
// indicators (append_stix_object_text). Either way the members come in
// ascending byte order of their names, as dump_json writes them, so the
// same value is the same bytes in an answer and in a bundle.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "publish/exports/stix_vocabulary.hpp"

namespace zelvo::publish {

// What one object is made from.
struct StixObjectSource {
  std::string_view type;   // the indicator's type
  std::string_view value;  // the value as stored
  std::string id;          // the object's id (see stix_object_id)
  StixTimes times;
};

// How a pattern names the MD5 hash. The export quotes it, as it must the
// names of SHA-1 and SHA-256; the TAXII server has always served the bare
// name, which STIX allows for a name without a hyphen, and its clients'
// stored copies compare equal only while it stays so.
enum class Md5HashName { bare, quoted };

// The object's shared members, or none for a type without one. An
// indicator: "created", "id", "modified", "pattern", "pattern_type"
// ("stix"), "spec_version" ("2.1"), "type" and "valid_from" (its
// "created"). A vulnerability: "created", "external_references" (the "cve"
// reference, only for an id STIX accepts there), "id", "modified", "name"
// (the value shown), "spec_version" and "type".
std::optional<nlohmann::json> stix_object(StixObjectSource source, Md5HashName md5);

// Appends the compact text of the object to `out` without making it as a
// JSON value: the same bytes as dump_json of stix_object(source, md5) plus,
// for an indicator, "labels" holding the one `indicator_label`. False, with
// nothing appended, for a type without an object. The TAXII server writes
// its curated objects so, one per row of a page.
bool append_stix_object_text(std::string& out, const StixObjectSource& source, Md5HashName md5,
                             std::string_view indicator_label);

}  // namespace zelvo::publish
