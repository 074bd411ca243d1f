#pragma once
// Small pieces of STIX 2.1 that the bundle export and the TAXII server share.

#include <optional>
#include <string>
#include <string_view>

namespace zelvo::publish::detail {

// "CVE-2024-0001", "CVE-2024-12345" (the prefix in any case): the identifier
// form STIX's external references accept for the "cve" source, written with
// the prefix in capitals; none for any other text.
std::optional<std::string> cve_reference_id(std::string_view value);

}  // namespace zelvo::publish::detail
