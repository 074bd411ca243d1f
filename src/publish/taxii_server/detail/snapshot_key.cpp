/*
 * Reads the key of a read transaction's snapshot from the database itself. The two change-token
 * blobs and the schema version come from one row of change_tokens and are joined into three key
 * strings. It then checks that every change-token trigger is in the schema. That check is
 * remembered per schema version, so the trigger lookups run once for each schema a connection
 * sees.
 */
#include "publish/taxii_server/detail/snapshot_key.hpp"

#include "common/db/schema.hpp"

namespace zelvo::publish::detail {
namespace {

constexpr std::string_view kTokens =
    "SELECT indicators, identities, (SELECT schema_version FROM pragma_schema_version)\n"
    "FROM change_tokens WHERE id = 1";

constexpr std::string_view kTrigger =
    "SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND name = ?1 AND tbl_name = ?2";

void append_blob(std::string& out, const db::Statement& rows, int column) {
  out += rows.column_text(column);
  out += '\n';
}

}  // namespace

bool SnapshotKeys::triggers_in_schema(db::CachedConnection& conn, std::int64_t schema_version) {
  if (checked_schema_ == schema_version) return triggers_found_;
  db::CachedStatement trigger = conn.prepare_cached(kTrigger);
  const auto found = [&](std::string_view name, std::string_view table) {
    trigger->bind(1, name).bind(2, table);
    const bool there = trigger->step();
    trigger->reset();
    return there;
  };
  // The && stops the lookups at the first missing trigger; the remembered result is false either
  // way.
  bool all = true;
  for (const db::SchemaTrigger& expected : db::CHANGE_TOKEN_TRIGGERS) {
    all = all && found(expected.name, expected.table);
  }
  checked_schema_ = schema_version;
  triggers_found_ = all;
  return all;
}

std::optional<SnapshotKey> SnapshotKeys::read(db::CachedConnection& conn) {
  std::optional<db::CachedStatement> tokens;
  try {
    tokens.emplace(conn.prepare_cached(kTokens));
  } catch (const db::Error& error) {
    if (!db::is_sql_error(error)) throw;
    return std::nullopt;  // a file from before the tokens
  }
  db::Statement& rows = **tokens;
  // A missing row, or a token that is not a blob, gives no key, the same as a file without tokens.
  if (!rows.step() || rows.column_type(0) != db::ColumnType::Blob ||
      rows.column_type(1) != db::ColumnType::Blob) {
    return std::nullopt;
  }
  const std::int64_t schema_version = rows.column_int64(2);
  // e.g. version 7 with blobs A and B gives groups "7\nA\n", answers "7\nA\nB\n" and identities
  // "7\nB\n"; each piece ends in a newline so pieces cannot run together.
  const std::string schema = std::to_string(schema_version) + '\n';
  SnapshotKey key;
  key.groups = schema;
  append_blob(key.groups, rows, 0);
  key.answers = key.groups;
  append_blob(key.answers, rows, 1);
  key.identities = schema;
  append_blob(key.identities, rows, 1);
  rows.reset();
  if (!triggers_in_schema(conn, schema_version)) return std::nullopt;
  return key;
}

}  // namespace zelvo::publish::detail
