/*
 * Resolves the special-site settings, each shipped constant replaced by its override when one is
 * installed.
 */
#include "ingest/fetch/ingest_settings.hpp"

#include "common/core/setting_override.hpp"

namespace zelvo::ingest {
std::string overridable_setting(std::string_view name, std::string_view value) {
  return setting_override(name).value_or(std::string(value));
}

const IngestHosts& ingest_hosts() {
  // The function-local static is initialized once, on the first call, with C++ guaranteeing a
  // single initialization across threads; overrides installed after that call are not seen.
  static const IngestHosts hosts{
      overridable_setting("THEMED_NEWS_HOST", THEMED_NEWS_HOST),
      overridable_setting("VENDOR_DOMAIN", VENDOR_DOMAIN),
      overridable_setting("VENDOR_RESEARCH_HOST", VENDOR_RESEARCH_HOST),
      overridable_setting("RATE_LIMITED_NEWS_HOST", RATE_LIMITED_NEWS_HOST),
      overridable_setting("MAGAZINE_HOST_SUFFIX", MAGAZINE_HOST_SUFFIX),
      overridable_setting("MAGAZINE_SOURCE_NAME", MAGAZINE_SOURCE_NAME),
  };
  return hosts;
}

}  // namespace zelvo::ingest
