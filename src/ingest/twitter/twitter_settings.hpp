#pragma once
// The settings of the X/Twitter collectors. The constants are the shipped
// values; `twitter_settings()` is what the code reads.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelvo::ingest {

// The X/Twitter API v2 (scheme and host, no path) and the web site whose
// status addresses become the stored tweets' item URLs (no trailing slash).
inline constexpr std::string_view TWITTER_API_BASE = "https://api.twitter.com";
inline constexpr std::string_view TWITTER_WEB_ROOT = "https://twitter.com";

inline constexpr std::string_view TWITTER_SEARCH_USER_AGENT = "ZelVO-TI/0.2 (TwitterIngest)";
inline constexpr std::string_view TWITTER_USERS_USER_AGENT = "ZelVO-TI/0.2 (TwitterUsers)";

// A rate-limited timeline request waits at most this long per answer, and
// gives up after this many rate-limited answers in a row.
inline constexpr std::chrono::seconds TWITTER_MAX_RATE_LIMIT_WAIT{15 * 60};
inline constexpr std::uint32_t TWITTER_MAX_RATE_LIMIT_RETRIES = 5;

struct TwitterSettings {
  std::string api_base;
  std::string web_root;
};

// The settings in force: the constants above, each replaceable by a setting
// override under the constant's name (TWITTER_API_BASE, TWITTER_WEB_ROOT; see
// common/core/setting_override.hpp), so end-to-end tests can point the
// collectors at a local server. Read once, on first use.
const TwitterSettings& twitter_settings();

}  // namespace zelvo::ingest
