/*
 * Each ItemDatabase opens zelvo.db in its own temporary folder and applies the schema before any
 * test uses it.
 */
#pragma once
// A fresh database file with the schema, and a helper that stores items.

#include <cstdint>
#include <optional>
#include <string>

#include "common/db/database.hpp"
#include "common/db/schema.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::extract::testing {

// The defaults give a row from test-source with is_junk 0 rather than NULL, so only item_url
// usually needs setting.
struct ItemFields {
  std::string item_url{};
  std::optional<std::string> title{};
  std::optional<std::string> summary{};
  std::optional<std::string> content{};
  std::string source = "test-source";
  std::optional<std::string> published_at{};
  std::optional<std::string> first_seen_at{};
  std::optional<std::int64_t> is_junk = 0;
};

class ItemDatabase {
 public:
  ItemDatabase() : conn(db::Connection::open(path())) { db::ensure_schema(conn); }

  std::filesystem::path path() const { return folder.path() / "zelvo.db"; }

  // source_url is fixed in the SQL, and the new row id is returned so that tests can point
  // artifacts at it.
  std::int64_t add_item(const ItemFields& item) {
    conn.prepare(
            "INSERT INTO items(source, source_url, item_url, title, summary, content, "
            "published_at, first_seen_at, is_junk) VALUES (?1, 'https://feed.test/', "
            "?2, ?3, ?4, ?5, ?6, ?7, ?8)")
        .bind_all(item.source, item.item_url, item.title, item.summary, item.content,
                  item.published_at, item.first_seen_at, item.is_junk)
        .run();
    return conn.last_insert_rowid();
  }

  // folder must stay declared before conn: members are built in declaration order, and the
  // constructor's path() reads folder.
  zelvo::testing::TempFolder folder;
  db::Connection conn;
};

}  // namespace zelvo::extract::testing
