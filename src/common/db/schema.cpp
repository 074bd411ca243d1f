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

#define ZELVO_TOKENS_SQL                                                           \
  ZELVO_CHANGE_TOKENS_SQL ZELVO_CHANGE_TOKEN_TRIGGERS(stix_identities, identities) \
      ZELVO_CHANGE_TOKEN_TRIGGERS(iocs, indicators)                                \
          ZELVO_CHANGE_TOKEN_TRIGGERS(ioc_enrichment, indicators)

namespace {

// What an earlier form of the file kept for the TAXII server and no program
// uses any more: spelling keys and grouped values kept by triggers on iocs
// for every writer. Dropping the tables drops the triggers on them.
constexpr std::string_view kRetiredSql =
    "DROP TRIGGER IF EXISTS iocs_insert_spelling_key;\n"
    "DROP TRIGGER IF EXISTS iocs_update_spelling_key;\n"
    "DROP TRIGGER IF EXISTS iocs_delete_spelling_key;\n"
    "DROP TRIGGER IF EXISTS iocs_insert_grouped_value;\n"
    "DROP TRIGGER IF EXISTS iocs_update_grouped_value;\n"
    "DROP TRIGGER IF EXISTS iocs_delete_grouped_value;\n"
    "DROP TABLE IF EXISTS ioc_spelling_keys;\n"
    "DROP TABLE IF EXISTS ioc_grouped_values;\n";

// Whether the tokens are whole (their table, its row and every trigger) and
// nothing retired is left: read without writing.
constexpr std::string_view kTokensWhole =
    "SELECT (SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name IN (\n"
    "  'iocs_insert_changes_token', 'iocs_update_changes_token', 'iocs_delete_changes_token',\n"
    "  'ioc_enrichment_insert_changes_token', 'ioc_enrichment_update_changes_token',\n"
    "  'ioc_enrichment_delete_changes_token', 'stix_identities_insert_changes_token',\n"
    "  'stix_identities_update_changes_token', 'stix_identities_delete_changes_token')) = 9\n"
    "  AND (SELECT count(*) FROM sqlite_master WHERE name IN ('change_tokens', 'stix_identities',\n"
    "       'idx_stix_identities_id')) = 3\n"
    "  AND NOT EXISTS (SELECT 1 FROM sqlite_master WHERE tbl_name IN\n"
    "       ('ioc_spelling_keys', 'ioc_grouped_values') OR name IN\n"
    "       ('iocs_insert_spelling_key', 'iocs_update_spelling_key', 'iocs_delete_spelling_key',\n"
    "        'iocs_insert_grouped_value', 'iocs_update_grouped_value',\n"
    "        'iocs_delete_grouped_value'))";

bool tokens_whole(Connection& conn) {
  {
    auto whole = conn.prepare(kTokensWhole);
    if (!whole.step() || whole.column_int64(0) == 0) return false;
  }
  return conn.prepare("SELECT 1 FROM change_tokens WHERE id = 1").step();
}

}  // namespace

extern const std::string_view STIX_IDENTITIES_SQL = ZELVO_STIX_IDENTITIES_SQL ZELVO_TOKENS_SQL;

void ensure_change_tokens(Connection& conn) {
  // Asked first, so a file this connection may only read passes; then made
  // whole in one transaction, so a file holds all of it or none.
  if (tokens_whole(conn)) return;
  Transaction transaction(conn);
  if (tokens_whole(conn)) return;
  conn.exec(STIX_IDENTITIES_SQL);
  conn.exec(
      "INSERT OR IGNORE INTO change_tokens(id, indicators, identities)\n"
      "  VALUES (1, randomblob(16), randomblob(16));");
  conn.exec(kRetiredSql);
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
)sql";

void ensure_schema(Connection& conn) {
  for (int attempt = 1;; ++attempt) {
    try {
      conn.exec(SCHEMA_SQL);
      ensure_change_tokens(conn);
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
