#pragma once
// The "⚙" menu of the top panel: "Check for updates", a separator, and the
// "Themes" submenu, where a click on one of the six themes makes it the
// console's theme from the next frame on and stores its name in
// app_settings ("theme"), which start-up reads back.

#include <optional>
#include <string>
#include <string_view>

#include "common/db/statement_cache.hpp"
#include "desktop/look/theme_palette.hpp"
#include "desktop/state/console_app.hpp"
#include "desktop/state/frame_context.hpp"

namespace zelvo::desktop {

// Stores `value` under `key` in app_settings, replacing an earlier value;
// returns the rows changed. Throws db::Error when it cannot be written.
int save_setting(db::CachedConnection& db, std::string_view key, std::string_view value);

// Makes `chosen` the theme and stores its name. When the name cannot be
// stored the theme still applies for this run, and the answer is the
// failure, "Theme not saved: {reason}"; otherwise nothing.
std::optional<std::string> choose_theme(db::CachedConnection& db, ThemePalette& theme,
                                        const ThemePalette& chosen);

// The contents of the "⚙" menu, drawn inside its open popup.
void draw_settings_menu(ConsoleApp& app, FrameContext& frame);

// The contents of the "Themes" submenu: one selectable label per theme in
// menu order, the current one shown selected. The answer is choose_theme's
// for a theme chosen in this frame that could not be stored.
std::optional<std::string> draw_themes_menu(db::CachedConnection& db, ThemePalette& theme);

}  // namespace zelvo::desktop
