#pragma once
// The start of the console up to its state object: the database path, the
// database opened with the schema, the first table rows and the stored theme.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/db/statement_cache.hpp"
#include "common/secrets/secrets_store.hpp"
#include "common/time/time_text.hpp"
#include "desktop/look/theme_palette.hpp"
#include "desktop/state/console_app.hpp"

namespace zelvo::desktop {

// ZELVO_TI_DB when it is set and valid UTF-8, unchanged (not trimmed, not
// checked); otherwise "ti.db" in the working folder, or "./ti.db" when the
// working folder cannot be told.
std::filesystem::path console_db_path(const EnvLookup& env);

// Opens the database (read-write, created when missing), runs the schema
// batch on it and gives it a page cache that holds the searched texts. Throws "open {path}" with
// the database error inside, or the schema batch's error as it is. A
// database the user cannot write (`read_only` gives why) is opened read-only
// without the schema batch and without leaving any file beside it.
db::CachedConnection open_console_database(const std::filesystem::path& path,
                                           const std::optional<std::string>& read_only = {});

// The stored theme (app_settings "theme"): the theme of that exact name, or
// Legacy Dark when there is no such row, it is not text, the read fails or the
// name is none of the six. Nothing is reported.
ThemePalette read_stored_theme(db::CachedConnection& db);

// Database, the newest 50 items and 50 IOC rows, and the theme, as the state
// object the window starts with. Throws when the database cannot be opened,
// the schema fails or the first rows cannot be read.
std::unique_ptr<ConsoleApp> build_console_app(const EnvLookup& env, UtcTime now);

}  // namespace zelvo::desktop
