/*
 * Builds the settings in force from the shipped constants, each one replaced by its named setting
 * override when that override is present.
 */
#include "publish/enrich/enrich_settings.hpp"

#include "common/core/setting_override.hpp"

namespace zelvo::publish {
namespace {

std::string address(std::string_view name, std::string_view value) {
  return setting_override(name).value_or(std::string(value));
}

}  // namespace

const EnrichSettings& enrich_settings() {
  // A function-local static, so overrides are read on the first call only.
  static const EnrichSettings settings{
      address("VT_API_BASE", VT_API_BASE),
      address("URLHAUS_API_BASE", URLHAUS_API_BASE),
      milliseconds_setting("ENRICH_PACE_MS", ENRICH_PACE),
  };
  return settings;
}

}  // namespace zelvo::publish
