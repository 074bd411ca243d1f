#pragma once
// Service addresses of the command line.

#include <string_view>

namespace zelvo::cli::settings {

// Discovery address of the public MITRE ATT&CK TAXII 2.1 server, the default
// `--server` of taxii-ingest.
inline constexpr std::string_view kTaxiiServerUrl = "https://attack-taxii.mitre.org/taxii/";

}  // namespace zelvo::cli::settings

namespace zelvo::cli::settings {

// The product's web site, named in the user agent of the shared client.
inline constexpr std::string_view kProductHost = "zelvo.io";

}  // namespace zelvo::cli::settings
