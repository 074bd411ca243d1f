#include "publish/enrich/enrich_settings.hpp"

#include <charconv>
#include <cstdlib>

namespace zelvo::publish {
namespace {

#ifdef ZELVO_TEST_BUILD
const char* test_value(const char* variable) { return std::getenv(variable); }
#else
const char* test_value(const char*) { return nullptr; }
#endif

std::string address(const char* test_variable, std::string_view value) {
  if (const char* replaced = test_value(test_variable)) return replaced;
  return std::string(value);
}

std::chrono::milliseconds pace(const char* test_variable, std::chrono::milliseconds value) {
  const char* replaced = test_value(test_variable);
  if (replaced == nullptr) return value;
  const std::string_view text(replaced);
  std::chrono::milliseconds::rep count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (error != std::errc() || end != text.data() + text.size() || count < 0) return value;
  return std::chrono::milliseconds(count);
}

}  // namespace

const EnrichSettings& enrich_settings() {
  static const EnrichSettings settings{
      address("ZELVO_TEST_VT_API_BASE", VT_API_BASE),
      address("ZELVO_TEST_URLHAUS_API_BASE", URLHAUS_API_BASE),
      pace("ZELVO_TEST_ENRICH_PACE_MS", ENRICH_PACE),
  };
  return settings;
}

}  // namespace zelvo::publish
