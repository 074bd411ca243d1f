/*
 * Keeps one process-wide override function pointer in a function-local static, and
 * setting_override asks it only when one is set. milliseconds_setting parses its answer as a whole
 * count of milliseconds, falling back to the shipped value.
 */
#include "common/core/setting_override.hpp"

#include <charconv>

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

std::chrono::milliseconds milliseconds_setting(std::string_view name,
                                               std::chrono::milliseconds value) {
  const auto replaced = setting_override(name);
  if (!replaced) return value;
  const std::string_view text(*replaced);
  std::chrono::milliseconds::rep count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  // Rejects a sign, trailing text or a negative count: "250" gives 250 ms, while "250ms" or "-5"
  // keep value.
  if (error != std::errc() || end != text.data() + text.size() || count < 0) return value;
  return std::chrono::milliseconds(count);
}

}  // namespace zelvo
