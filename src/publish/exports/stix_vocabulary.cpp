/*
 * Normalises stored indicator values into the form their STIX objects show, derives name-based ids
 * from that form, and turns stored time texts into STIX created and modified timestamps.
 * stix_object_id runs the value through stix_shown_value first, so spellings that differ only in
 * digest case or IPv6 notation hash to one name. Only ip values go through canonical_ipv6.
 * read_stored_time tries three formats in turn, and stix_times chooses created and modified from
 * the times it yields.
 */
#include "publish/exports/stix_vocabulary.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "common/platform/name_uuid.hpp"
#include "common/text/ascii.hpp"
#include "common/url/url.hpp"
#include "publish/exports/stix_export.hpp"

namespace zelvo::publish {
namespace {

// The namespace of every name-based id this system gives a STIX object.
constexpr std::string_view kIdentityNamespace = "d1e32689-024b-41ff-b4ef-109ad292f7bf";

// The canonical text of an IPv6 address, through the URL parser's host
// serialiser; none for a text that is no IPv6 address.
std::optional<std::string> canonical_ipv6(std::string_view value) {
  // A pre-filter before the parser: a dotted IPv4 address has no ':' and is returned as stored by
  // the caller, and only hex digits, ':' and '.' (for an IPv4 tail) reach ipv6_address_text.
  if (value.empty() || value.find(':') == std::string_view::npos) return std::nullopt;
  for (const char c : value) {
    if (!ascii::is_hex_digit(c) && c != ':' && c != '.') return std::nullopt;
  }
  return ipv6_address_text(value);
}

}  // namespace

std::optional<std::string> cve_reference_id(std::string_view value) {
  if (!ascii::istarts_with(value, "cve-")) return std::nullopt;
  // Only the prefix is rewritten, so "cve-2024-0001" becomes "CVE-2024-0001" and the checks below
  // index into this capitalised copy.
  const std::string id = "CVE-" + std::string(value.substr(4));
  const auto digits = [&](std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i) {
      if (i >= id.size() || !ascii::is_digit(id[i])) return false;
    }
    return true;
  };
  // 13 is the shortest accepted length: "CVE-", a four-digit year at 4..7, '-' at 8 and a
  // four-digit number.
  if (id.size() < 13 || !digits(4, 4) || id[8] != '-') return std::nullopt;
  const std::size_t number_length = id.size() - 9;
  // Everything from index 9 must be digits, and a number starting with '0' passes only at exactly
  // four digits: "CVE-2024-0001" is kept and "CVE-2024-00001" is rejected.
  if (!digits(9, number_length) || (id[9] == '0' && number_length != 4)) return std::nullopt;
  return id;
}

std::string stix_shown_value(std::string_view ioc_type, std::string_view value) {
  if (ioc_type == "cve") return ascii::to_upper(value);
  if (ioc_type == "md5" || ioc_type == "sha1" || ioc_type == "sha256") {
    return ascii::to_lower(value);
  }
  if (ioc_type == "ip") {
    // An ip value that does not parse as IPv6, such as an IPv4 address, falls through and keeps
    // its stored text.
    if (std::optional<std::string> canonical = canonical_ipv6(value)) return *canonical;
  }
  return std::string(value);
}

std::string stix_object_id(std::string_view ioc_type, std::string_view value) {
  // The type joins the shown value, so ("md5", "ABC") and ("md5", "abc") both name "md5:abc" and
  // get one UUID.
  const std::string name = fmt::format("{}:{}", ioc_type, stix_shown_value(ioc_type, value));
  const std::string_view prefix = ioc_type == "cve" ? "vulnerability--" : "indicator--";
  return std::string(prefix) + platform::name_based_uuid(kIdentityNamespace, name);
}

std::optional<UtcTime> read_stored_time(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::optional<UtcTime> time = parse_rfc3339(*text);
  if (!time) time = parse_sqlite_datetime(*text);
  constexpr std::string_view kUtcSuffix = " UTC";
  // " UTC" is stripped only after both parsers fail, so "YYYY-MM-DD HH:MM:SS UTC" is read as the
  // plain SQLite form.
  if (!time && text->ends_with(kUtcSuffix)) {
    time =
        parse_sqlite_datetime(std::string_view(*text).substr(0, text->size() - kUtcSuffix.size()));
  }
  return time;
}

StixTimes stix_times(std::optional<UtcTime> first_seen, std::optional<UtcTime> enriched_at) {
  // created falls back from first_seen to enriched_at to a default-constructed UtcTime.
  const UtcTime created = first_seen.value_or(enriched_at.value_or(UtcTime{}));
  // std::max keeps modified from ever preceding created: an enrichment time earlier than first
  // seen gives modified equal to created.
  const UtcTime modified = std::max(created, enriched_at.value_or(created));
  return {.created = stix_timestamp(created), .modified = stix_timestamp(modified)};
}

}  // namespace zelvo::publish
