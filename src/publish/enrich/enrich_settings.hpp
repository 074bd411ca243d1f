#pragma once
// Service addresses and pacing of the enrichment run. The constants are the
// shipped values; `enrich_settings()` is what the code reads.

#include <chrono>
#include <string>
#include <string_view>

namespace zelvo::publish {

// Scheme and host of the VirusTotal API v3, in front of "/api/v3/...".
inline constexpr std::string_view VT_API_BASE = "https://www.virustotal.com";
// The public URLhaus API base, in front of "/v1/..."; URLHAUS_BASE replaces it.
inline constexpr std::string_view URLHAUS_API_BASE = "https://urlhaus-api.abuse.ch";
// The pause after each indicator of an enrichment run.
inline constexpr std::chrono::milliseconds ENRICH_PACE = std::chrono::seconds(16);
// The time limit of one request of the VirusTotal and of the URLhaus client.
inline constexpr std::chrono::milliseconds kVtTimeout = std::chrono::seconds(12);
inline constexpr std::chrono::milliseconds kUrlhausTimeout = std::chrono::seconds(30);

struct EnrichSettings {
  std::string vt_api_base;
  std::string urlhaus_api_base;
  std::chrono::milliseconds pace;
};

// The settings in force: the constants above. Setting overrides named
// VT_API_BASE, URLHAUS_API_BASE and ENRICH_PACE_MS (whole milliseconds; see
// common/core/setting_override.hpp) replace them, so end-to-end tests can use
// local servers without waiting. Read once, on first use.
const EnrichSettings& enrich_settings();

}  // namespace zelvo::publish
