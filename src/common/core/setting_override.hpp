#pragma once
// The one way a setting's shipped value can be replaced: by an override
// source a program installs before it reads any setting. The programs a user
// runs install none, so every look-up answers "keep the shipped value"; only
// targets built for tests (the test variants of the programs and the test
// suites) install one, to point service addresses at local servers, shrink
// limits or switch the window's probe on.
//
//   zelvo::install_setting_override(&my_source);       // once, first thing in main
//   if (auto value = zelvo::setting_override("VT_API_BASE")) ...

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

// Answers the replacement value of the setting `name`, or nothing to keep
// the shipped one.
using SettingOverrideSource = std::optional<std::string> (*)(std::string_view name);

// Installs `source` for the rest of the process (nullptr removes it). Not
// synchronised: call it before any thread starts and any setting is read.
void install_setting_override(SettingOverrideSource source);

// True once a source is installed: code that records what only tests read
// (the places of the window's controls) stays idle otherwise.
bool setting_override_installed();

// The installed source's answer for `name`; nothing when none is installed.
std::optional<std::string> setting_override(std::string_view name);

// A time setting: the override of `name` read as whole milliseconds (digits
// only), or `value` when there is none or it is no such number.
std::chrono::milliseconds milliseconds_setting(std::string_view name,
                                               std::chrono::milliseconds value);

}  // namespace zelvo
