#pragma once
// STIX 2.1 bundle files checked against the OASIS STIX 2.1 JSON schemas in
// tests/data/stix2-json-schemas, by stix_schema_check.py beside this file
// under Debian's Python with its python3-jsonschema package.

#include <filesystem>
#include <vector>

#include "support/process.hpp"

namespace zelvo::test {

// Status 0 when every bundle is valid; otherwise `out` names each failure.
RunResult check_stix_bundles(const std::vector<std::filesystem::path>& bundles);

}  // namespace zelvo::test
