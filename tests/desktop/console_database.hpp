#pragma once
// A fresh console database in a temporary folder, with the schema, and small
// helpers that store items and indicators for the desktop's tests.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/db/schema.hpp"
#include "common/db/statement_cache.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::desktop::testing_support {

class ConsoleDatabase {
 public:
  explicit ConsoleDatabase(std::string file_name = "ti.db")
      : file_name_(std::move(file_name)), db_(db::Connection::open(folder_ / file_name_)) {
    db::ensure_schema(db_.connection());
  }

  db::CachedConnection& db() { return db_; }
  std::filesystem::path path() const { return folder_ / file_name_; }
  const zelvo::testing::TempFolder& folder() const { return folder_; }

  // Stores an item and returns its id.
  std::int64_t add_item(const std::string& url, std::optional<std::string> published,
                        std::optional<std::string> first_seen = std::nullopt,
                        std::optional<std::string> title = "Title",
                        std::optional<std::string> content = std::nullopt) {
    db_.connection()
        .prepare(
            "INSERT INTO items (source, source_url, item_url, title, published_at, "
            "first_seen_at, content, confidence) VALUES ('src', 'https://src.example', ?1, ?2, "
            "?3, ?4, ?5, 'High')")
        .bind_all(url, title, published, first_seen, content)
        .run();
    return db_.connection().last_insert_rowid();
  }

  void add_ioc(std::int64_t item, const std::string& type, const std::string& value) {
    db_.connection()
        .prepare("INSERT INTO iocs (item_id, type, value) VALUES (?1, ?2, ?3)")
        .bind_all(item, type, value)
        .run();
  }

  void enrich(const std::string& type, const std::string& value, std::int64_t hits) {
    db_.connection()
        .prepare(
            "INSERT INTO ioc_enrichment (ioc, ioc_type, vt_hits, first_seen, enriched_at) "
            "VALUES (?1, ?2, ?3, '2025-01-02', '2025-01-03T00:00:00Z')")
        .bind_all(value, type, hits)
        .run();
  }

 private:
  zelvo::testing::TempFolder folder_;
  std::string file_name_;
  db::CachedConnection db_;
};

// Writes "ti.db" in `folder` with the schema and one item whose stored
// summary is "Stored summary.", closes it (so no journal file stays beside
// it) and marks it read-only (mode 0444); returns its path.
inline std::filesystem::path write_read_only_database(const zelvo::testing::TempFolder& folder) {
  const auto path = folder / "ti.db";
  {
    auto connection = db::Connection::open(path);
    db::ensure_schema(connection);
    connection.exec(
        "INSERT INTO items (source, source_url, item_url, title, published_at, summary) "
        "VALUES ('src', 'https://src.example', 'https://a.example/1', 'T', "
        "'2025-01-01T00:00:00Z', 'Stored summary.')");
  }
  namespace fs = std::filesystem;
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  return path;
}

// Whether a journal file ("-wal" or "-shm") lies beside `database`.
inline bool journal_beside(const std::filesystem::path& database) {
  for (const char* suffix : {"-wal", "-shm"}) {
    auto journal = database;
    journal += suffix;
    if (std::filesystem::exists(journal)) return true;
  }
  return false;
}

}  // namespace zelvo::desktop::testing_support
