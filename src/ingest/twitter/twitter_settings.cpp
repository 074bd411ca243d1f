#include "ingest/twitter/twitter_settings.hpp"

#include "ingest/fetch/ingest_settings.hpp"

namespace zelvo::ingest {

// A function-local static: the overrides are read once, on the first call, and later changes are
// not seen.
const TwitterSettings& twitter_settings() {
  static const TwitterSettings settings{
      .api_base = overridable_setting("TWITTER_API_BASE", TWITTER_API_BASE),
      .web_root = overridable_setting("TWITTER_WEB_ROOT", TWITTER_WEB_ROOT),
  };
  return settings;
}

}  // namespace zelvo::ingest
