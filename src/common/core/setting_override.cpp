#include "common/core/setting_override.hpp"

namespace zelvo {
namespace {

SettingOverrideSource& installed_source() {
  static SettingOverrideSource source = nullptr;
  return source;
}

}  // namespace

void install_setting_override(SettingOverrideSource source) { installed_source() = source; }

bool setting_override_installed() { return installed_source() != nullptr; }

std::optional<std::string> setting_override(std::string_view name) {
  if (const auto source = installed_source()) return source(name);
  return std::nullopt;
}

}  // namespace zelvo
