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
    return read_only ? open_without_trace(path) : db::Connection::open(path);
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
  // Stamped before it is opened (see current_view.hpp).
  std::optional<DatabaseStamp> stamp;
  if (read_only) stamp = database_stamp(path);
  auto app = std::make_unique<ConsoleApp>(open_console_database(path, read_only), path);
  app->read_only = std::move(read_only);
  app->read_only_stamp = std::move(stamp);
  app->items.rows = load_recent_items(app->db, kFirstRows, now);
  app->iocs.rows = load_ioc_enrichment(app->db, kFirstRows);
  app->theme = read_stored_theme(app->db);
  return app;
}

}  // namespace zelvo::desktop
