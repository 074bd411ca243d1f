#pragma once
// The one way into SQLite: the open helper, prepared statements with
// positional parameters, and the write-transaction guard.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace zelvo::db {

class Error : public std::runtime_error {
 public:
  Error(int code, const std::string& message);
  int code() const noexcept { return code_; }

 private:
  int code_;
};

// Whether `error` is SQLite's SQL error: a statement that does not prepare
// on this database (a missing table or column).
bool is_sql_error(const Error& error);

// The error of a look-up that expected a row and found none.
class NoRowError : public Error {
 public:
  NoRowError();
  // With a message that names what was looked for ("no item with id 7").
  explicit NoRowError(const std::string& message);
};

class Statement;
class Connection;

namespace detail {
struct ConnectionHandle;  // common/db's own door to SQLite's handle (detail/raw_handle.hpp)
class TokenKeeper;
}  // namespace detail

// The path with every byte but letters, digits, "-._~/" written as %HH, as
// SQLite's URI names ("file:PATH?QUERY") read it.
std::string uri_path(const std::string& path);

// The parameter of the URI name `name` ("file:PATH?QUERY") that would choose
// SQLite's file layer ("vfs=unix", its name decoded as SQLite decodes it),
// as written; none when there is no such parameter. Connection refuses such
// a name, as no file may be reached without the checks of its own layer.
std::optional<std::string> uri_vfs_parameter(const std::string& name);

// Why a name with the parameter `parameter` (as uri_vfs_parameter gives it)
// is refused, and what to do.
std::string vfs_refusal(const std::string& parameter);

// SQLite's own LIKE on two NUL-terminated texts (ASCII letters without case,
// "%" and "_" as wildcards, no escape character).
bool like_matches(const char* pattern, const char* text);

// The storage class of one value of a result row.
enum class ColumnType { Integer, Float, Text, Blob, Null };

// An open connection. Opened read-write, created when missing, URI names
// allowed, without SQLite's own mutex, busy timeout 5000 ms (a statement that
// meets another connection's lock tries again every 2 ms for 5 seconds).
// A database file (a path, or the path of a URI name) is opened under the
// rule of the database path (common/platform/database_place.hpp): a refused
// link, a file its owner does not make trusted, a linked companion file, a
// URI name with a "vfs" parameter (uri_vfs_parameter) or a system without
// /proc is an Error (SQLITE_CANTOPEN) naming the reason, and the file and
// its companions are opened only through the folder that was checked
// (detail/pinned_vfs.hpp).
class Connection {
 public:
  static Connection open(const std::filesystem::path& path);
  // Opens an existing file read-write without creating it.
  static Connection open_existing(const std::filesystem::path& path);
  // Opens an existing file read-only without creating it.
  static Connection open_read_only(const std::filesystem::path& path);
  // Opens `path` as another program's connection would: the file's triggers
  // run for every row (unless `triggers` is false: a program that switched
  // SQLite's triggers off) and the connection moves no change token itself.
  // Every other read-write open moves the tokens of what it writes once per
  // transaction and runs the file's triggers only while the file holds
  // triggers besides the tokens' (detail/token_keeper.hpp). For tests.
  static Connection open_as_other_program(const std::filesystem::path& path, bool triggers = true);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();
  // Closes the connection now, as its end does (a moved database's log is
  // folded into it first); only the end may follow.
  void close() noexcept;

  // Runs a batch of statements without results.
  void exec(std::string_view sql);
  Statement prepare(std::string_view sql);

  std::int64_t last_insert_rowid() const;
  int changes() const;
  // Rows changed through this connection since it opened.
  std::int64_t total_changes() const;
  // Whether a transaction is open (the connection is not in autocommit mode).
  bool in_transaction() const;
  // The file of the main database, as the path it was opened by names it;
  // none for a database in memory or a temporary one.
  std::optional<std::filesystem::path> file_name() const;
  // A deterministic SQL function `name`(text, part) that is 0 when either is
  // NULL and otherwise what `predicate` says of the two values as text
  // (their bytes whole, NUL bytes included). Throws Error when SQLite refuses.
  using TextPredicate = bool (*)(std::string_view text, std::string_view part);
  void define_text_predicate(const char* name, TextPredicate predicate);
  // A number that tells this connection from every other one the process
  // opened, before or since (it moves with the connection).
  std::uint64_t identity() const noexcept { return identity_; }
  // How many statements were compiled from SQL text on this connection:
  // what a reader that keeps its statements stops adding to.
  std::int64_t statements_compiled() const noexcept { return compiled_; }

 private:
  friend struct detail::ConnectionHandle;
  Connection(sqlite3* db, std::unique_ptr<std::string> file);
  static Connection open_with(const std::filesystem::path& path, int flags,
                              bool keeps_tokens = true);
  // Prepares the first statement of `sql`; `rest` is set to what follows
  // it. None when `sql` starts with no statement (space, a comment).
  std::optional<Statement> prepare_one(std::string_view sql, const char*& rest);
  // The statements of a read transaction, prepared at its first use.
  friend class ReadTransaction;
  struct ReadStatements;
  ReadStatements& read_statements();
  sqlite3* db_ = nullptr;
  // How the change tokens are kept; none on a read-only connection.
  std::unique_ptr<detail::TokenKeeper> keeper_;
  std::uint64_t identity_ = 0;
  // The database's path as named; kept in place for SQLite's busy handler.
  std::unique_ptr<std::string> file_;
  std::unique_ptr<ReadStatements> reads_;
  std::int64_t compiled_ = 0;
};

// Whether the database file `conn` has open is no longer the one its path
// names: moved, removed, or replaced by another file, or a folder on the
// path renamed or switched. False for a database in memory.
bool database_moved(const Connection& conn);

// The error of a run whose database (the file of `conn`, named by the path
// it was opened by) was moved or removed while it ran: SQLite's
// SQLITE_READONLY_DBMOVED, with a text that names the file and says so.
Error moved_database_error(const Connection& conn);

// Throws moved_database_error(conn) when database_moved(conn).
void check_database_in_place(const Connection& conn);

// Throws an Error (SQLITE_INTERRUPT) once a signal asked the program to end
// (common/platform/termination_cleanup.hpp): a writer begins no more
// transactions, so that the run ends and closes its connections.
void check_not_ending();

// A prepared statement. Parameters are positional and 1-based (?1, ?2 ...).
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const std::string& value) {
    return bind(index, std::string_view(value));
  }
  // Binds the text without copying it: it must stay in place, unchanged,
  // until the statement has run and is reset or the parameter bound anew.
  Statement& bind_unowned(int index, std::string_view value);
  Statement& bind_null(int index);
  template <class T>
  Statement& bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind_null(index);
  }

  // Binds the arguments to ?1, ?2 ... in order.
  template <class... Args>
  Statement& bind_all(const Args&... args) {
    int index = 0;
    (bind(++index, args), ...);
    return *this;
  }

  // Advances to the next row; false when the statement is done.
  bool step();
  // Runs the statement to completion and returns the rows it changed.
  int run();
  void reset();
  // The operations SQLite's virtual machine ran for this statement since it
  // was prepared, those of the trigger programs it ran included: what a
  // write costs, counted the same on every machine.
  std::int64_t vm_steps() const;

  bool is_null(int column) const;
  ColumnType column_type(int column) const;
  // The column's name as the statement gives it (its alias when it has one).
  std::string column_name(int column) const;
  std::int64_t column_int64(int column) const;
  double column_double(int column) const;
  // The column as text; the empty text for NULL.
  std::string column_text(int column) const;
  std::optional<std::string> column_optional_text(int column) const;
  std::optional<std::int64_t> column_optional_int64(int column) const;

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt, detail::TokenKeeper* keeper = nullptr,
            unsigned effects = 0)
      : db_(db), stmt_(stmt), keeper_(keeper), effects_(effects) {}
  void check(int rc) const;
  void end_own_transaction() noexcept;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  detail::TokenKeeper* keeper_ = nullptr;  // the connection's, when it keeps tokens
  unsigned effects_ = 0;                   // what it writes (detail::StatementEffect)
  bool own_transaction_ = false;           // a transaction was begun for its step
};

// Write transaction guard: begins with "BEGIN IMMEDIATE" so that a
// transaction that reads before it writes waits for the write lock instead of
// failing with a busy error; rolls back unless committed.
class Transaction {
 public:
  explicit Transaction(Connection& conn);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  void commit();

 private:
  Connection& conn_;
  bool open_ = true;
};

// A read transaction: every statement run while it is open reads one
// snapshot of the database. Begun with a deferred "BEGIN" and a first read,
// ended when it goes; on a connection already inside a transaction it does
// nothing (that transaction holds the snapshot). Its statements are prepared
// once per connection, so a transaction compiles no SQL after the first.
class ReadTransaction {
 public:
  explicit ReadTransaction(Connection& conn);
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;
  ~ReadTransaction();

 private:
  Connection& conn_;
  bool open_ = false;
};

// A savepoint inside an open transaction: what runs after it is rolled
// back to it unless it is released (the transaction itself stays open).
class Savepoint {
 public:
  Savepoint(Connection& conn, std::string_view name);
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;
  ~Savepoint();
  void release();

 private:
  Connection& conn_;
  std::string name_;
  bool open_ = true;
};

}  // namespace zelvo::db
