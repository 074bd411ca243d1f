#include "desktop/shell/startup.hpp"

#include <exception>
#include <system_error>

#include "common/core/errors.hpp"
#include "common/db/schema.hpp"
#include "common/db/typed_columns.hpp"
#include "common/platform/posix_file.hpp"
#include "common/text/utf8.hpp"
#include "desktop/jobs/database_access.hpp"
#include "desktop/look/settings.hpp"
#include "desktop/state/current_view.hpp"

namespace zelvo::desktop {
namespace {

constexpr std::int64_t kFirstRows = 50;

}  // namespace

std::filesystem::path console_db_path(const EnvLookup& env) {
  if (auto value = env("ZELVO_TI_DB"); value && text::is_valid_utf8(*value)) {
    return std::filesystem::path(*value);
  }
  std::error_code error;
  auto folder = std::filesystem::current_path(error);
  if (error) folder = ".";
  return folder / "ti.db";
}

db::CachedConnection open_console_database(const std::filesystem::path& path,
                                           const std::optional<std::string>& read_only) {
  auto connection = with_context("open " + path.string(), [&] {
    // A database it may only read is read by each read on its own connection
    // (current_view.hpp); the console holds none of the file between reads.
    return read_only ? refusing_connection() : db::Connection::open(path);
  });
  // A file that opens but cannot be written fails here; the message names it.
  if (!read_only) {
    with_context("set up the database " + path.string(), [&] { db::ensure_schema(connection); });
  }
  connection.exec("PRAGMA cache_size = -" + std::to_string(settings::kPageCacheKib));
  return db::CachedConnection(std::move(connection));
}

ThemePalette read_stored_theme(db::CachedConnection& db) {
  try {
    auto row = db.prepare_cached("SELECT value FROM app_settings WHERE key = ?1");
    row->bind(1, "theme");
    if (row->step()) return theme_by_name(db::text_column(*row, 0));
  } catch (const std::exception&) {
    // An unreadable theme is the default theme.
  }
  return legacy_dark_visuals();
}

std::unique_ptr<ConsoleApp> build_console_app(const EnvLookup& env, UtcTime now) {
  auto path = console_db_path(env);
  auto read_only = platform::why_not_writable(path);
  auto app = std::make_unique<ConsoleApp>(open_console_database(path, read_only), path);
  app->read_only = std::move(read_only);
  // The first rows are read as every later read is (current_view.hpp).
  const auto read_first_rows = [&] {
    read_view(*app, [&](db::CachedConnection& db) {
      app->items.rows = load_recent_items(db, kFirstRows, now);
      app->iocs.rows = load_ioc_enrichment(db, kFirstRows);
      app->theme = read_stored_theme(db);
    });
  };
  // A read-only view opens the file first here; the message names it.
  if (app->read_only) {
    with_context("open " + path.string(), read_first_rows);
  } else {
    read_first_rows();
  }
  return app;
}

}  // namespace zelvo::desktop
