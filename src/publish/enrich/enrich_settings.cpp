#include "publish/enrich/enrich_settings.hpp"

#include <charconv>

#include "common/core/setting_override.hpp"

namespace zelvo::publish {
namespace {

std::string address(std::string_view name, std::string_view value) {
  return setting_override(name).value_or(std::string(value));
}

std::chrono::milliseconds pace(std::string_view name, std::chrono::milliseconds value) {
  const auto replaced = setting_override(name);
  if (!replaced) return value;
  const std::string_view text(*replaced);
  std::chrono::milliseconds::rep count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (error != std::errc() || end != text.data() + text.size() || count < 0) return value;
  return std::chrono::milliseconds(count);
}

}  // namespace

const EnrichSettings& enrich_settings() {
  static const EnrichSettings settings{
      address("VT_API_BASE", VT_API_BASE),
      address("URLHAUS_API_BASE", URLHAUS_API_BASE),
      pace("ENRICH_PACE_MS", ENRICH_PACE),
  };
  return settings;
}

}  // namespace zelvo::publish
