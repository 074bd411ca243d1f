#include "common/db/schema.hpp"

#include <chrono>

#include "common/core/pause.hpp"
#include "common/db/write_retry.hpp"

namespace zelvo::db {
namespace {

// Two programs setting up one new file at once can meet each other's locks
// where SQLite does not wait (a connection that read the file and must now
// write while the other writes gives up at once). Every statement of the
// batch is idempotent, so the batch is run again after a short pause.
constexpr int kSchemaAttempts = 100;
constexpr std::chrono::milliseconds kSchemaPause{20};

}  // namespace

// The identities of the STIX objects made from stored indicators: one row
// per stored spelling of a value, the object id it makes and the object's
// "created" time, kept when the indicator rows themselves are removed.
#define ZELVO_STIX_IDENTITIES_SQL                  \
  "CREATE TABLE IF NOT EXISTS stix_identities (\n" \
  "  type TEXT NOT NULL,\n"                        \
  "  value TEXT NOT NULL,\n"                       \
  "  id TEXT NOT NULL,\n"                          \
  "  created TEXT NOT NULL,\n"                     \
  "  PRIMARY KEY (type, value)\n"                  \
  ") WITHOUT ROWID;\n"                             \
  "CREATE INDEX IF NOT EXISTS idx_stix_identities_id ON stix_identities (id);\n"

// A token of the indicator rows (iocs, ioc_enrichment) and one of the
// recorded identities, each replaced by a fresh random value in the same
// transaction as any insert, update or delete of its tables, whichever
// program makes it: equal tokens read in two snapshots mean equal rows, so
// readers key what they keep from those tables by them.
#define ZELVO_CHANGE_TOKEN_TRIGGER(table, event, verb, token)                                   \
  "CREATE TRIGGER IF NOT EXISTS " #table "_" #verb "_changes_token AFTER " #event " ON " #table \
  " BEGIN UPDATE change_tokens SET " #token " = randomblob(16); END;\n"
#define ZELVO_CHANGE_TOKEN_TRIGGERS(table, token)          \
  ZELVO_CHANGE_TOKEN_TRIGGER(table, INSERT, insert, token) \
  ZELVO_CHANGE_TOKEN_TRIGGER(table, UPDATE, update, token) \
  ZELVO_CHANGE_TOKEN_TRIGGER(table, DELETE, delete, token)
#define ZELVO_CHANGE_TOKENS_SQL                  \
  "CREATE TABLE IF NOT EXISTS change_tokens (\n" \
  "  id INTEGER PRIMARY KEY CHECK (id = 1),\n"   \
  "  indicators BLOB NOT NULL,\n"                \
  "  identities BLOB NOT NULL\n"                 \
  ");\n"

#define ZELVO_CHANGE_TOKEN_NAMES(table)                                      \
  SchemaTrigger{#table, #table "_insert_changes_token"},                     \
      SchemaTrigger{#table, #table "_update_changes_token"}, SchemaTrigger { \
#table, #table "_delete_changes_token"                                   \
  }

extern const std::array<SchemaTrigger, 9> CHANGE_TOKEN_TRIGGERS = {
    ZELVO_CHANGE_TOKEN_NAMES(iocs), ZELVO_CHANGE_TOKEN_NAMES(ioc_enrichment),
    ZELVO_CHANGE_TOKEN_NAMES(stix_identities)};

#define ZELVO_IDENTITIES_AND_TOKENS_SQL                                          \
  ZELVO_STIX_IDENTITIES_SQL ZELVO_CHANGE_TOKENS_SQL ZELVO_CHANGE_TOKEN_TRIGGERS( \
      stix_identities, identities) ZELVO_CHANGE_TOKEN_TRIGGERS(iocs, indicators) \
      ZELVO_CHANGE_TOKEN_TRIGGERS(ioc_enrichment, indicators)

extern const std::string_view STIX_IDENTITIES_SQL = ZELVO_IDENTITIES_AND_TOKENS_SQL;

// The spelling key of every indicator value that may be stored in several
// spellings of one object: a digest's lower case and a CVE id's capitals,
// made here for every writer; an IPv6 address gets none (NULL) until a
// program that knows its shortest form fills it in. A key moves the
// indicators token like the rows it is made from.
#define ZELVO_SPELLING_KEY_WHEN(row)                                                            \
  "(" #row ".type IN ('md5', 'sha1', 'sha256', 'cve') OR (" #row ".type = 'ip' AND instr(" #row \
  ".value, ':') > 0))"
#define ZELVO_SPELLING_KEY_OF(row)                                     \
  "CASE " #row ".type WHEN 'ip' THEN NULL WHEN 'cve' THEN upper(" #row \
  ".value) "                                                           \
  "ELSE lower(" #row ".value) END"
#define ZELVO_SPELLING_KEY_ADD(row)                                                               \
  " BEGIN INSERT OR IGNORE INTO ioc_spelling_keys(type, value, key) VALUES (" #row ".type, " #row \
  ".value, " ZELVO_SPELLING_KEY_OF(row) "); END;\n"
// The key of the value a row held, once no row holds it.
#define ZELVO_SPELLING_KEY_DROP                                                \
  "DELETE FROM ioc_spelling_keys WHERE type = OLD.type AND value = OLD.value " \
  "AND NOT EXISTS (SELECT 1 FROM iocs WHERE value = OLD.value AND type = OLD.type); "
#define ZELVO_SPELLING_KEYS_SQL \
  "CREATE TABLE IF NOT EXISTS ioc_spelling_keys (\n"                                          \
  "  type TEXT NOT NULL,\n"                                                                   \
  "  value TEXT NOT NULL,\n"                                                                  \
  "  key TEXT,\n"                                                                             \
  "  PRIMARY KEY (type, value)\n"                                                             \
  ") WITHOUT ROWID;\n"                                                                        \
  "CREATE INDEX IF NOT EXISTS idx_ioc_spelling_keys_key ON ioc_spelling_keys (type, key);\n"  \
  "CREATE TRIGGER IF NOT EXISTS iocs_insert_spelling_key AFTER INSERT ON iocs WHEN "          \
  ZELVO_SPELLING_KEY_WHEN(NEW) ZELVO_SPELLING_KEY_ADD(NEW)                                    \
  "CREATE TRIGGER IF NOT EXISTS iocs_update_spelling_key AFTER UPDATE OF type, value ON iocs " \
  "BEGIN " ZELVO_SPELLING_KEY_DROP "INSERT OR IGNORE INTO ioc_spelling_keys(type, value, key) " \
  "SELECT NEW.type, NEW.value, " ZELVO_SPELLING_KEY_OF(NEW) " WHERE "                         \
  ZELVO_SPELLING_KEY_WHEN(NEW) "; END;\n"                                                     \
  "CREATE TRIGGER IF NOT EXISTS iocs_delete_spelling_key AFTER DELETE ON iocs "               \
  "BEGIN " ZELVO_SPELLING_KEY_DROP "END;\n"                                                   \
  "INSERT OR IGNORE INTO ioc_spelling_keys(type, value, key)\n"                               \
  "  SELECT i.type, i.value, " ZELVO_SPELLING_KEY_OF(i) " FROM iocs i WHERE "                 \
  ZELVO_SPELLING_KEY_WHEN(i) ";\n" ZELVO_CHANGE_TOKEN_TRIGGERS(ioc_spelling_keys, indicators)
// The values that may be one of a group, so a reader asks one key whether a
// row's object is shared: a value stored in more than one row of its type,
// and every value whose spelling key another value has too. A value leaves
// once no row holds it; one left after its twins went only costs a reader
// the look-up that finds it alone.
#define ZELVO_GROUPED_WHEN_REPEATED(row)                                                 \
  " WHEN EXISTS (SELECT 1 FROM iocs j WHERE j.value = " #row ".value AND j.type = " #row \
  ".type AND j.id <> " #row                                                              \
  ".id) BEGIN INSERT OR IGNORE INTO ioc_grouped_values(type, value) "                    \
  "VALUES (" #row ".type, " #row ".value); END;\n"
#define ZELVO_GROUPED_WHEN_KEY_SHARED                                                       \
  " WHEN NEW.key IS NOT NULL AND EXISTS (SELECT 1 FROM ioc_spelling_keys o WHERE o.type = " \
  "NEW.type AND o.key = NEW.key AND o.value <> NEW.value) BEGIN INSERT OR IGNORE INTO "     \
  "ioc_grouped_values(type, value) SELECT type, value FROM ioc_spelling_keys WHERE type = " \
  "NEW.type AND key = NEW.key; END;\n"
#define ZELVO_GROUPED_VALUES_SQL \
  "CREATE TABLE IF NOT EXISTS ioc_grouped_values (\n"                                          \
  "  type TEXT NOT NULL,\n"                                                                    \
  "  value TEXT NOT NULL,\n"                                                                   \
  "  PRIMARY KEY (type, value)\n"                                                              \
  ") WITHOUT ROWID;\n"                                                                         \
  "CREATE TRIGGER IF NOT EXISTS iocs_insert_grouped_value AFTER INSERT ON iocs"                \
  ZELVO_GROUPED_WHEN_REPEATED(NEW)                                                             \
  "CREATE TRIGGER IF NOT EXISTS iocs_update_grouped_value AFTER UPDATE OF type, value ON iocs" \
  ZELVO_GROUPED_WHEN_REPEATED(NEW)                                                             \
  "CREATE TRIGGER IF NOT EXISTS iocs_delete_grouped_value AFTER DELETE ON iocs BEGIN "         \
  "DELETE FROM ioc_grouped_values WHERE type = OLD.type AND value = OLD.value AND NOT EXISTS " \
  "(SELECT 1 FROM iocs WHERE value = OLD.value AND type = OLD.type); END;\n"                   \
  "CREATE TRIGGER IF NOT EXISTS ioc_spelling_keys_insert_grouped AFTER INSERT ON "            \
  "ioc_spelling_keys" ZELVO_GROUPED_WHEN_KEY_SHARED                                            \
  "CREATE TRIGGER IF NOT EXISTS ioc_spelling_keys_update_grouped AFTER UPDATE ON "            \
  "ioc_spelling_keys" ZELVO_GROUPED_WHEN_KEY_SHARED                                            \
  "INSERT OR IGNORE INTO ioc_grouped_values(type, value)\n"                                    \
  "  SELECT type, value FROM iocs GROUP BY type, value HAVING count(*) > 1;\n"                 \
  "INSERT OR IGNORE INTO ioc_grouped_values(type, value)\n"                                    \
  "  SELECT k.type, k.value FROM ioc_spelling_keys k WHERE k.key IS NOT NULL AND EXISTS\n"     \
  "  (SELECT 1 FROM ioc_spelling_keys o WHERE o.type = k.type AND o.key = k.key\n"             \
  "   AND o.value <> k.value);\n" ZELVO_CHANGE_TOKEN_TRIGGERS(ioc_grouped_values, indicators)

extern const std::array<SchemaTrigger, 14> SPELLING_KEY_TRIGGERS = {
    {{"iocs", "iocs_insert_spelling_key"},
     {"iocs", "iocs_update_spelling_key"},
     {"iocs", "iocs_delete_spelling_key"},
     {"ioc_spelling_keys", "ioc_spelling_keys_insert_changes_token"},
     {"ioc_spelling_keys", "ioc_spelling_keys_update_changes_token"},
     {"ioc_spelling_keys", "ioc_spelling_keys_delete_changes_token"},
     {"iocs", "iocs_insert_grouped_value"},
     {"iocs", "iocs_update_grouped_value"},
     {"iocs", "iocs_delete_grouped_value"},
     {"ioc_spelling_keys", "ioc_spelling_keys_insert_grouped"},
     {"ioc_spelling_keys", "ioc_spelling_keys_update_grouped"},
     {"ioc_grouped_values", "ioc_grouped_values_insert_changes_token"},
     {"ioc_grouped_values", "ioc_grouped_values_update_changes_token"},
     {"ioc_grouped_values", "ioc_grouped_values_delete_changes_token"}}};

namespace {

bool spelling_keys_tables_exist(Connection& conn) {
  auto tables = conn.prepare(
      "SELECT count(*) FROM sqlite_master WHERE type = 'table' "
      "AND name IN ('ioc_spelling_keys', 'ioc_grouped_values')");
  return tables.step() && tables.column_int64(0) == 2;
}

}  // namespace

void ensure_spelling_keys(Connection& conn) {
  // Asked first, so a file this connection may only read passes; the table,
  // its triggers and the keys of the rows already stored come in one
  // transaction, so a file with the table holds a key for every such row.
  if (spelling_keys_tables_exist(conn)) return;
  Transaction transaction(conn);
  if (spelling_keys_tables_exist(conn)) return;
  conn.exec(ZELVO_SPELLING_KEYS_SQL);
  conn.exec(ZELVO_GROUPED_VALUES_SQL);
  transaction.commit();
}

extern const std::string_view SCHEMA_SQL = R"sql(
PRAGMA journal_mode=WAL;
PRAGMA synchronous=NORMAL;
PRAGMA foreign_keys = ON;

CREATE TABLE IF NOT EXISTS items (
  id INTEGER PRIMARY KEY,
  source TEXT NOT NULL,
  source_url TEXT NOT NULL,
  item_url TEXT NOT NULL UNIQUE,
  title TEXT,
  author TEXT,
  ingested_at TEXT,
  published_at TEXT,      -- ISO8601 UTC
  first_seen_at TEXT,     -- ISO8601 UTC
  is_junk INTEGER DEFAULT 0,
  country TEXT,
  confidence TEXT,
  content TEXT,
  summary TEXT
);
CREATE INDEX IF NOT EXISTS idx_pub ON items(published_at);
CREATE INDEX IF NOT EXISTS idx_first ON items(first_seen_at);
CREATE INDEX IF NOT EXISTS idx_junk ON items(is_junk);
CREATE UNIQUE INDEX IF NOT EXISTS idx_items_url ON items(item_url);

CREATE TABLE IF NOT EXISTS iocs (
  id INTEGER PRIMARY KEY,
  item_id INTEGER NOT NULL,
  type TEXT NOT NULL,     -- domain, ip, url, md5, sha1, sha256, email, cve
  value TEXT NOT NULL,
  first_seen_at TEXT,
  ingested_at TEXT,
  UNIQUE(item_id, type, value),
  FOREIGN KEY(item_id) REFERENCES items(id)
);
CREATE INDEX IF NOT EXISTS idx_iocs_type ON iocs(type);
CREATE INDEX IF NOT EXISTS idx_iocs_value ON iocs(value);
CREATE INDEX IF NOT EXISTS idx_iocs_item ON iocs(item_id);

-- Tags (actors, malware, CVEs, custom)
CREATE TABLE IF NOT EXISTS tags (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  kind TEXT NOT NULL      -- actor, malware, cve, custom
);
CREATE TABLE IF NOT EXISTS item_tags (
  item_id INTEGER NOT NULL,
  tag_id INTEGER NOT NULL,
  UNIQUE(item_id, tag_id),
  FOREIGN KEY(item_id) REFERENCES items(id),
  FOREIGN KEY(tag_id) REFERENCES tags(id)
);
CREATE INDEX IF NOT EXISTS idx_item_tags_item ON item_tags(item_id);
CREATE INDEX IF NOT EXISTS idx_item_tags_tag ON item_tags(tag_id);

-- Artifacts (rules/playbooks attached to an item)
CREATE TABLE IF NOT EXISTS artifacts (
  id INTEGER PRIMARY KEY,
  item_id INTEGER NOT NULL,
  kind TEXT NOT NULL,     -- yara, sigma, snort, suricata, kql, splunk, other
  name TEXT,
  content TEXT NOT NULL,
  UNIQUE(item_id, kind, content),
  FOREIGN KEY(item_id) REFERENCES items(id)
);
CREATE INDEX IF NOT EXISTS idx_artifacts_item ON artifacts(item_id);
CREATE INDEX IF NOT EXISTS idx_artifacts_kind ON artifacts(kind);

-- Twitter checkpoints (since_id per label)
CREATE TABLE IF NOT EXISTS twitter_checkpoints (
  id INTEGER PRIMARY KEY,
  label TEXT NOT NULL UNIQUE,
  since_id TEXT
);

-- Cache username -> numeric user id
CREATE TABLE IF NOT EXISTS twitter_users (
  id INTEGER PRIMARY KEY,
  username TEXT NOT NULL UNIQUE,
  user_id TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS item_techniques (
  item_id INTEGER NOT NULL,
  technique_id TEXT NOT NULL,    -- e.g. T1566
  technique_name TEXT NOT NULL,  -- e.g. Phishing
  UNIQUE(item_id, technique_id),
  FOREIGN KEY(item_id) REFERENCES items(id)
);
CREATE INDEX IF NOT EXISTS idx_item_tech_item ON item_techniques(item_id);
CREATE INDEX IF NOT EXISTS idx_item_tech_tid ON item_techniques(technique_id);

CREATE TABLE IF NOT EXISTS ioc_enrichment (
  id INTEGER PRIMARY KEY,
  ioc TEXT NOT NULL,
  ioc_type TEXT NOT NULL,
  vt_score INTEGER,
  vt_hits INTEGER,
  anyrun_tags TEXT,
  hybrid_tags TEXT,
  urlhaus_hit INTEGER,
  urlhaus_tags TEXT,
  first_seen TEXT,
  last_seen TEXT,
  enriched_at TEXT,
  UNIQUE(ioc, ioc_type)
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_ioc_enrichment_ioc_type ON ioc_enrichment(ioc, ioc_type);

CREATE TABLE IF NOT EXISTS item_cves (
  item_id INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  cve TEXT NOT NULL,
  PRIMARY KEY(item_id, cve)
);
CREATE TABLE IF NOT EXISTS item_malware (
  item_id INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  family TEXT NOT NULL,
  PRIMARY KEY(item_id, family)
);
CREATE INDEX IF NOT EXISTS idx_item_cves_cve ON item_cves (cve);
CREATE INDEX IF NOT EXISTS idx_item_malware_family ON item_malware (family);
CREATE INDEX IF NOT EXISTS idx_item_cves_item ON item_cves (item_id);
CREATE INDEX IF NOT EXISTS idx_item_malware_item ON item_malware (item_id);

CREATE TABLE IF NOT EXISTS app_settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)sql" ZELVO_IDENTITIES_AND_TOKENS_SQL;

void ensure_change_tokens_row(Connection& conn) {
  // Asked first: an insert begins a write even when it adds nothing, and the
  // batch must run on a file this connection may only read.
  if (conn.prepare("SELECT 1 FROM change_tokens WHERE id = 1").step()) return;
  conn.exec(
      "INSERT OR IGNORE INTO change_tokens(id, indicators, identities)\n"
      "  VALUES (1, randomblob(16), randomblob(16));");
}

void ensure_schema(Connection& conn) {
  for (int attempt = 1;; ++attempt) {
    try {
      conn.exec(SCHEMA_SQL);
      ensure_change_tokens_row(conn);
      ensure_spelling_keys(conn);
      return;
    } catch (const Error& error) {
      // A connection setting up the same new file changes its schema one
      // statement at a time: every statement here may run again.
      if (!(is_busy(error) || is_schema_changed(error)) || attempt >= kSchemaAttempts) throw;
    }
    pause_for_real(kSchemaPause);
  }
}

Connection open_with_schema(const std::filesystem::path& path) {
  Connection conn = Connection::open(path);
  try {
    ensure_schema(conn);
  } catch (const std::exception&) {
  }
  return conn;
}

}  // namespace zelvo::db
