#include "ingest/fetch/ingest_settings.hpp"

#include <cstdlib>

namespace zelvo::ingest {
std::string test_setting(const char* test_variable, std::string_view value) {
#ifdef ZELVO_TEST_BUILD
  if (const char* replaced = std::getenv(test_variable)) return replaced;
#else
  (void)test_variable;
#endif
  return std::string(value);
}

const IngestHosts& ingest_hosts() {
  static const IngestHosts hosts{
      test_setting("ZELVO_TEST_THEMED_NEWS_HOST", THEMED_NEWS_HOST),
      test_setting("ZELVO_TEST_VENDOR_DOMAIN", VENDOR_DOMAIN),
      test_setting("ZELVO_TEST_VENDOR_RESEARCH_HOST", VENDOR_RESEARCH_HOST),
      test_setting("ZELVO_TEST_RATE_LIMITED_NEWS_HOST", RATE_LIMITED_NEWS_HOST),
      test_setting("ZELVO_TEST_MAGAZINE_HOST_SUFFIX", MAGAZINE_HOST_SUFFIX),
      test_setting("ZELVO_TEST_MAGAZINE_SOURCE_NAME", MAGAZINE_SOURCE_NAME),
  };
  return hosts;
}

}  // namespace zelvo::ingest
