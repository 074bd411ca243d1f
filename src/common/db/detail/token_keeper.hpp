#pragma once
// Internal to common/db: how a connection of this program keeps the change
// tokens (see schema.hpp) without the file's triggers.
//
// The file's triggers move a token once per row changed, for any program
// that writes; this program's own connections move it once per transaction
// instead. Every statement is sorted at prepare by what it writes (SQLite's
// authorizer names the tables), and before the first step of one that
// writes the indicator rows or the recorded identities the keeper moves
// their token in the same transaction, unless this transaction did already
// (a ROLLBACK TO may have undone that, so it lets the next write move it
// again). A write made outside a transaction gets one of its own around the
// token and the statement. The file's triggers are switched off
// (SQLITE_DBCONFIG_ENABLE_TRIGGER) only while every trigger the file holds
// is one of the token triggers, checked once per write transaction: a file
// with triggers of its own keeps them all running, the token ones included.
// The check reads the schema, so a deferred transaction that has not read
// yet makes it only once it holds the write lock (its first write to
// another table keeps the setting the connection had).

#include <cstdint>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace zelvo::db {
class Connection;
}

namespace zelvo::db::detail {

// What a prepared statement does that the keeper looks after.
enum StatementEffect : unsigned {
  kWritesRows = 1U << 0,        // writes a table, any one
  kWritesIndicators = 1U << 1,  // writes iocs or ioc_enrichment
  kWritesIdentities = 1U << 2,  // writes stix_identities
  kUndoesSavepoint = 1U << 3,   // a ROLLBACK TO
  kChangesTriggers = 1U << 4,   // creates or drops a trigger
};

class TokenKeeper {
 public:
  // Installs the authorizer and the commit and rollback hooks on `db`.
  explicit TokenKeeper(sqlite3* db);
  ~TokenKeeper();
  TokenKeeper(const TokenKeeper&) = delete;
  TokenKeeper& operator=(const TokenKeeper&) = delete;

  // Around one prepare: what the statement prepared in between does.
  void start_prepare() { seen_ = 0; }
  unsigned prepared_effects() const { return seen_; }

  // Before the first step of a statement with `effects`. Returns whether a
  // transaction was begun for it, which end_own_transaction then ends.
  // Throws Error when that transaction cannot begin.
  bool before_first_step(unsigned effects);
  // Commits (or, after a failed step, rolls back) the transaction
  // before_first_step began. Throws Error when the commit fails.
  void end_own_transaction(bool commit);

  // Hooks of the connection's owner, called by the keeper's own.
  using CommitHook = int (*)(void*);
  using RollbackHook = void (*)(void*);
  void set_owner_hooks(CommitHook commit, RollbackHook rollback, void* argument);

  // The tokens this keeper moved since the connection was opened (tests).
  std::uint64_t moves() const { return moves_; }

 private:
  static int authorize(void* keeper, int action, const char* first, const char* second,
                       const char* database, const char* trigger);
  static int on_commit(void* keeper);
  static void on_rollback(void* keeper);
  void transaction_ended();
  void choose_trigger_setting();
  void move_tokens(unsigned effects);

  sqlite3* db_;
  unsigned seen_ = 0;     // the effects of the statement being prepared
  unsigned moved_ = 0;    // the tokens this transaction moved
  bool checked_ = false;  // whether this transaction chose the trigger setting
  bool triggers_on_ = true;
  std::optional<std::int64_t> schema_checked_;  // the schema version it was chosen for
  sqlite3_stmt* schema_version_ = nullptr;
  sqlite3_stmt* moves_of_[2] = {nullptr, nullptr};  // indicators, identities
  std::uint64_t moves_ = 0;
  CommitHook owner_commit_ = nullptr;
  RollbackHook owner_rollback_ = nullptr;
  void* owner_argument_ = nullptr;
};

// Sets the hooks SQLite calls when a transaction of `conn` commits or rolls
// back (through its keeper when it has one, which needs them itself).
void set_transaction_hooks(const Connection& conn, TokenKeeper::CommitHook commit,
                           TokenKeeper::RollbackHook rollback, void* argument);

}  // namespace zelvo::db::detail
