// The "⚙" menu's themes: a click applies the theme and stores it, and the
// next start of the console reads it back.
#include "desktop/panels/settings_menu.hpp"

#include <gtest/gtest.h>

#include "../headless_frames.hpp"
#include "desktop/shell/startup.hpp"

namespace zelvo::desktop {
namespace {

using testing_support::HeadlessFrames;

// Reads every app_settings row in key order, so a comparison with Rows does not depend on the
// order of the writes.
std::vector<std::pair<std::string, std::string>> settings_rows(db::Connection& db) {
  std::vector<std::pair<std::string, std::string>> rows;
  auto select = db.prepare("SELECT key, value FROM app_settings ORDER BY key");
  while (select.step()) rows.emplace_back(select.column_text(0), select.column_text(1));
  return rows;
}

using Rows = std::vector<std::pair<std::string, std::string>>;

class ThemeMenu : public HeadlessFrames {
 protected:
  // Follows the menu path one click at a time: the settings menu, then its themes submenu, then
  // the item named after the theme.
  void choose(const std::string& theme) {
    click("settings");
    click("themes");
    click("theme:" + theme);
  }
};

// Before any choice the console shows Legacy Dark and the table is empty; after two choices there
// is still only one row, holding the latest theme.
TEST_F(ThemeMenu, TheChoiceAppliesIsStoredAndSurvivesARestart) {
  next_frame();
  EXPECT_EQ(app.theme.name, "Legacy Dark");
  EXPECT_TRUE(settings_rows(base.db().connection()).empty());

  choose("Terminal Green");
  EXPECT_EQ(app.theme, terminal_green_visuals());
  choose("High Contrast");
  EXPECT_EQ(app.theme, high_contrast_visuals());
  EXPECT_EQ(settings_rows(base.db().connection()), (Rows{{"theme", "High Contrast"}}));

  // A restart on the same file.
  auto restarted = db::CachedConnection(db::Connection::open(base.path()));
  // A fresh connection to the same file reads back the palette of the stored name.
  EXPECT_EQ(read_stored_theme(restarted), high_contrast_visuals());
}

TEST_F(ThemeMenu, AFailedWriteStillAppliesTheThemeForThisRun) {
  // Dropping the table makes the save fail; the theme still changes for this run.
  base.db().connection().exec("DROP TABLE app_settings");
  next_frame();
  choose("Zelvo Ember");
  EXPECT_EQ(app.theme, zelvo_ember_visuals());
}

TEST(SaveSetting, ReplacesTheValueOfAKey) {
  testing_support::ConsoleDatabase base;
  // save_setting returns 1 both for the first write and for the replacement, and throws db::Error
  // once the table is gone.
  EXPECT_EQ(save_setting(base.db(), "theme", "Zelvo Dark"), 1);
  EXPECT_EQ(save_setting(base.db(), "theme", "Zelvo Midnight"), 1);
  EXPECT_EQ(settings_rows(base.db().connection()), (Rows{{"theme", "Zelvo Midnight"}}));
  base.db().connection().exec("DROP TABLE app_settings");
  EXPECT_THROW(save_setting(base.db(), "theme", "Zelvo Dark"), db::Error);
}

}  // namespace
}  // namespace zelvo::desktop
