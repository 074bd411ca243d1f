/*
 * Keeps a connection's change tokens moving. The authorizer runs as SQLite prepares each statement
 * and gathers into seen_ what the statement writes. Given such effects, before_first_step writes a
 * fresh random value to the indicators or identities token at most once per kind per transaction,
 * opening its own IMMEDIATE transaction when none is open; end_own_transaction then commits or
 * rolls that back. It also switches the connection's triggers off while the schema holds only
 * known token triggers. The commit and rollback hooks clear moved_ and checked_ for the next
 * transaction, then call the owner's hooks set through set_owner_hooks.
 */
#include "common/db/detail/token_keeper.hpp"

#include <sqlite3.h>
#include <strings.h>

#include <string>
#include <string_view>

#include "common/db/database.hpp"
#include "common/db/schema.hpp"

namespace zelvo::db::detail {
namespace {

// Indexed like the tokens array in move_tokens: entry 0 moves the indicators token, entry 1 the
// identities token, each as 16 random bytes in the single row id 1.
constexpr const char* kMoveSql[2] = {
    "UPDATE change_tokens SET indicators = randomblob(16) WHERE id = 1",
    "UPDATE change_tokens SET identities = randomblob(16) WHERE id = 1"};

constexpr const char* kSchemaVersionSql = "PRAGMA schema_version";

constexpr const char* kTriggersSql =
    "SELECT name, tbl_name FROM sqlite_master WHERE type = 'trigger'";

// Whole-name, case-insensitive match: the size check keeps "iocs" from matching "iocs_old", which
// strncasecmp over four bytes would accept; a null name never matches.
bool same_name(const char* name, std::string_view expected) {
  return name != nullptr && std::string_view(name).size() == expected.size() &&
         strncasecmp(name, expected.data(), expected.size()) == 0;
}

// Writes to the temp schema count only as row writes, even to a table named iocs there; UPDATE on
// main.stix_identities gives kWritesRows | kWritesIdentities.
unsigned effects_of_write(const char* table, const char* database) {
  if (same_name(database, "temp")) return kWritesRows;
  if (same_name(table, "iocs") || same_name(table, "ioc_enrichment")) {
    return kWritesRows | kWritesIndicators;
  }
  if (same_name(table, "stix_identities")) return kWritesRows | kWritesIdentities;
  return kWritesRows;
}

// True only when the trigger's name and its table both match one entry of CHANGE_TOKEN_TRIGGERS.
bool is_token_trigger(const char* name, const char* table) {
  for (const SchemaTrigger& known : CHANGE_TOKEN_TRIGGERS) {
    if (same_name(name, known.name) && same_name(table, known.table)) return true;
  }
  return false;
}

[[noreturn]] void fail_with(sqlite3* db, int rc) {
  throw Error(rc, sqlite3_errmsg(db) ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

// A statement of the keeper's own, prepared once; none when the file does
// not know what it names (no change_tokens table: nothing to move).
sqlite3_stmt* prepared(sqlite3* db, sqlite3_stmt*& kept, const char* sql) {
  // A failed prepare is finalized and left null, so the next call prepares again.
  if (kept == nullptr &&
      sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &kept, nullptr) != SQLITE_OK) {
    sqlite3_finalize(kept);
    kept = nullptr;
  }
  return kept;
}

}  // namespace

TokenKeeper::TokenKeeper(sqlite3* db) : db_(db) {
  sqlite3_set_authorizer(db_, authorize, this);
  sqlite3_commit_hook(db_, on_commit, this);
  sqlite3_rollback_hook(db_, on_rollback, this);
}

TokenKeeper::~TokenKeeper() {
  sqlite3_finalize(schema_version_);
  for (sqlite3_stmt* move : moves_of_) sqlite3_finalize(move);
  sqlite3_set_authorizer(db_, nullptr, nullptr);
  sqlite3_commit_hook(db_, nullptr, nullptr);
  sqlite3_rollback_hook(db_, nullptr, nullptr);
}

// Never refuses a statement; it only records effects. Dropping a table, or creating or dropping a
// trigger, clears checked_ so that the trigger setting is chosen again.
int TokenKeeper::authorize(void* keeper, int action, const char* first, const char*,
                           const char* database, const char*) {
  auto& self = *static_cast<TokenKeeper*>(keeper);
  switch (action) {
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
      self.seen_ |= effects_of_write(first, database);
      break;
    case SQLITE_SAVEPOINT:
      if (same_name(first, "ROLLBACK")) {
        // sqlite3_exec steps what it prepares at once: forget now too.
        self.seen_ |= kUndoesSavepoint;
        self.moved_ = 0;
      }
      break;
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_TABLE:
      self.seen_ |= kWritesRows | kChangesTriggers;
      self.checked_ = false;
      break;
    default:
      break;
  }
  return SQLITE_OK;
}

int TokenKeeper::on_commit(void* keeper) {
  auto& self = *static_cast<TokenKeeper*>(keeper);
  // The owner's hook runs first; a nonzero return turns the commit into a rollback, and the
  // keeper's state is reset either way.
  const int refused = self.owner_commit_ ? self.owner_commit_(self.owner_argument_) : 0;
  self.transaction_ended();
  return refused;
}

void TokenKeeper::on_rollback(void* keeper) {
  auto& self = *static_cast<TokenKeeper*>(keeper);
  self.transaction_ended();
  if (self.owner_rollback_) self.owner_rollback_(self.owner_argument_);
}

void TokenKeeper::transaction_ended() {
  moved_ = 0;
  checked_ = false;
}

void TokenKeeper::set_owner_hooks(CommitHook commit, RollbackHook rollback, void* argument) {
  owner_commit_ = commit;
  owner_rollback_ = rollback;
  owner_argument_ = argument;
}

// When schema_version is unchanged since the last scan, the scan is skipped. Otherwise the scan
// stops at the first trigger not in CHANGE_TOKEN_TRIGGERS. If the trigger list cannot be prepared,
// triggers stay on; sqlite3_db_config is called only when the setting changes.
void TokenKeeper::choose_trigger_setting() {
  checked_ = true;
  sqlite3_stmt* version = prepared(db_, schema_version_, kSchemaVersionSql);
  if (version == nullptr) return;
  std::optional<std::int64_t> schema;
  if (sqlite3_step(version) == SQLITE_ROW) schema = sqlite3_column_int64(version, 0);
  sqlite3_reset(version);
  // A version step that gave no row never matches, so the scan runs.
  if (schema && schema == schema_checked_) return;
  schema_checked_ = schema;
  bool only_tokens = true;
  sqlite3_stmt* triggers = nullptr;
  if (sqlite3_prepare_v2(db_, kTriggersSql, -1, &triggers, nullptr) != SQLITE_OK) {
    only_tokens = false;
  }
  while (only_tokens && sqlite3_step(triggers) == SQLITE_ROW) {
    only_tokens = is_token_trigger(reinterpret_cast<const char*>(sqlite3_column_text(triggers, 0)),
                                   reinterpret_cast<const char*>(sqlite3_column_text(triggers, 1)));
  }
  sqlite3_finalize(triggers);
  if (triggers_on_ == !only_tokens) return;
  triggers_on_ = !only_tokens;
  sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_TRIGGER, triggers_on_ ? 1 : 0, nullptr);
}

void TokenKeeper::move_tokens(unsigned effects) {
  const unsigned tokens[2] = {kWritesIndicators, kWritesIdentities};
  for (int at = 0; at < 2; ++at) {
    // moved_ is marked before the step, so a kind whose statement cannot be prepared is not tried
    // again until the transaction ends.
    if ((effects & tokens[at]) == 0 || (moved_ & tokens[at]) != 0) continue;
    moved_ |= tokens[at];
    sqlite3_stmt* move = prepared(db_, moves_of_[at], kMoveSql[at]);
    if (move == nullptr) continue;
    const int rc = sqlite3_step(move);
    sqlite3_reset(move);
    if (rc == SQLITE_DONE) {
      ++moves_;
      continue;
    }
    // Any primary code but plain SQLITE_ERROR, such as busy or full, is thrown; a plain error
    // drops the statement, so the next move prepares it anew.
    if ((rc & 0xff) != SQLITE_ERROR) fail_with(db_, rc);
    // The table went since it was prepared: nothing to move.
    sqlite3_finalize(move);
    moves_of_[at] = nullptr;
  }
}

// Returns whether it began a transaction of its own, which the caller must end through
// end_own_transaction; a statement that writes no rows returns false after only the savepoint and
// trigger resets.
bool TokenKeeper::before_first_step(unsigned effects) {
  if ((effects & kUndoesSavepoint) != 0) moved_ = 0;
  if ((effects & kChangesTriggers) != 0) checked_ = false;
  if ((effects & kWritesRows) == 0) return false;
  const bool tokens = (effects & (kWritesIndicators | kWritesIdentities)) != 0;
  const bool own = tokens && sqlite3_get_autocommit(db_) != 0;
  if (own) {
    const int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) fail_with(db_, rc);
  }
  try {
    // The token's move comes first: in a transaction that has not read yet
    // it takes the write lock as the statement itself would have, waiting
    // for it, so the reads below cannot leave the statement a snapshot
    // another writer has passed.
    if (tokens) move_tokens(effects);
    // A deferred transaction that has neither read nor written yet keeps
    // the setting it has until its first write.
    const bool may_read =
        sqlite3_get_autocommit(db_) != 0 || sqlite3_txn_state(db_, nullptr) != SQLITE_TXN_NONE;
    if (!checked_ && may_read) choose_trigger_setting();
  } catch (...) {
    // Only the transaction begun here is rolled back; a failure inside the caller's transaction is
    // left to the caller.
    if (own) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  return own;
}

void TokenKeeper::end_own_transaction(bool commit) {
  if (sqlite3_get_autocommit(db_) != 0) return;  // SQLite ended it
  if (commit) {
    const int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return;
    // The error is captured before ROLLBACK, which would replace the connection's message.
    const Error error(rc, sqlite3_errmsg(db_));
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw error;
  }
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace zelvo::db::detail
