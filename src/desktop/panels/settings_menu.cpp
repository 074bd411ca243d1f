/*
 * Draws the settings menu and stores the theme choice. draw_settings_menu calls draw_themes_menu,
 * which calls choose_theme for each clicked theme; choose_theme writes through save_setting. A
 * storage failure comes back up as text and is put on the status line.
 */
#include "desktop/panels/settings_menu.hpp"

#include <imgui.h>

#include <exception>
#include <string>

#include "desktop/update/update_check.hpp"
#include "desktop/widgets/clickable_items.hpp"
#include "desktop/widgets/widgets.hpp"

namespace zelvo::desktop {

int save_setting(db::CachedConnection& db, std::string_view key, std::string_view value) {
  // An upsert: saving the same key again replaces its value instead of failing on the key.
  auto write = db.prepare_cached(
      "INSERT INTO app_settings (key, value) VALUES (?1, ?2) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  write->bind(1, key).bind(2, value);
  return write->run();
}

std::optional<std::string> choose_theme(db::CachedConnection& db, ThemePalette& theme,
                                        const ThemePalette& chosen) {
  // Assigned before the write, so the theme applies even when saving throws.
  theme = chosen;
  try {
    save_setting(db, "theme", chosen.name);
  } catch (const std::exception& error) {
    // The choice holds for this run; the next start uses what was stored.
    return std::string("Theme not saved: ") + error.what();
  }
  return std::nullopt;
}

void draw_settings_menu(ConsoleApp& app, FrameContext& frame) {
  if (readable_menu_item("Check for updates")) start_update_check(app, frame);
  remember_item("check_updates");
  ImGui::Separator();
  const bool open = readable_begin_menu("Themes");
  // Recorded every frame, whether the submenu is open or not.
  remember_item("themes");
  if (open) {
    if (auto not_saved = draw_themes_menu(app.db, app.theme)) {
      app.status = StatusLine::failure(std::move(*not_saved));
    }
    ImGui::EndMenu();
  }
}

std::optional<std::string> draw_themes_menu(db::CachedConnection& db, ThemePalette& theme) {
  // Copied before the loop because choose_theme overwrites theme. Comparing against theme.name
  // inside the loop would move the selected mark partway through.
  const std::string current = theme.name;
  std::optional<std::string> not_saved;
  for (const ThemePalette& palette : all_themes()) {
    // A click closes the whole menu.
    if (selectable_label(palette.name.c_str(), palette.name == current, false)) {
      // With more than one click in a frame, only the last choice's result is kept.
      not_saved = choose_theme(db, theme, palette);
    }
    remember_item("theme:" + palette.name);
  }
  return not_saved;
}

}  // namespace zelvo::desktop
