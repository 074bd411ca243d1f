#include "publish/exports/stix_vocabulary.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "common/platform/name_uuid.hpp"
#include "common/text/ascii.hpp"
#include "publish/exports/stix_export.hpp"

namespace zelvo::publish {
namespace {

// The namespace of every name-based id this system gives a STIX object.
constexpr std::string_view kIdentityNamespace = "d1e32689-024b-41ff-b4ef-109ad292f7bf";

}  // namespace

std::optional<std::string> cve_reference_id(std::string_view value) {
  if (!ascii::istarts_with(value, "cve-")) return std::nullopt;
  const std::string id = "CVE-" + std::string(value.substr(4));
  const auto digits = [&](std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i) {
      if (i >= id.size() || !ascii::is_digit(id[i])) return false;
    }
    return true;
  };
  if (id.size() < 13 || !digits(4, 4) || id[8] != '-') return std::nullopt;
  const std::size_t number_length = id.size() - 9;
  if (!digits(9, number_length) || (id[9] == '0' && number_length != 4)) return std::nullopt;
  return id;
}

std::string stix_object_id(std::string_view ioc_type, std::string_view value) {
  if (ioc_type == "cve") {
    const std::optional<std::string> cve_id = cve_reference_id(value);
    const std::string name = fmt::format("cve:{}", cve_id ? std::string_view(*cve_id) : value);
    return "vulnerability--" + platform::name_based_uuid(kIdentityNamespace, name);
  }
  return "indicator--" +
         platform::name_based_uuid(kIdentityNamespace, fmt::format("{}:{}", ioc_type, value));
}

std::optional<UtcTime> read_stored_time(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::optional<UtcTime> time = parse_rfc3339(*text);
  if (!time) time = parse_sqlite_datetime(*text);
  return time;
}

StixTimes stix_times(std::optional<UtcTime> first_seen, std::optional<UtcTime> enriched_at) {
  const UtcTime created = first_seen.value_or(enriched_at.value_or(UtcTime{}));
  const UtcTime modified = std::max(created, enriched_at.value_or(created));
  return {.created = stix_timestamp(created), .modified = stix_timestamp(modified)};
}

}  // namespace zelvo::publish
