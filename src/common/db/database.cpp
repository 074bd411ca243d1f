#include "common/db/database.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "common/core/line_writer.hpp"
#include "common/core/pause.hpp"
#include "common/db/detail/pinned_vfs.hpp"
#include "common/db/detail/raw_handle.hpp"
#include "common/db/detail/token_keeper.hpp"
#include "common/platform/database_place.hpp"
#include "common/platform/posix_file.hpp"
#include "common/platform/termination_cleanup.hpp"
#include "common/text/percent_decoding.hpp"

namespace zelvo::db {
namespace {

constexpr int kBusyTimeoutMs = 5000;
// How often a connection that meets a lock tries again. SQLite's own busy
// timeout sleeps up to 100 ms between tries, so a writer keeps missing the
// short gaps between the transactions of a long batch job on another
// connection; trying every 2 ms catches them.
constexpr int kBusyPollMs = 2;

// After this many tries (at least 3 s of waiting) the wait is told once.
constexpr int kTriesBeforeNotice = 3000 / kBusyPollMs;

// A run that waits for another program's lock says so, once per process:
// the writes that are retried after a busy timeout may wait for minutes.
void tell_of_the_wait(const std::string& file) {
  static std::atomic_flag told = ATOMIC_FLAG_INIT;
  if (told.test_and_set()) return;
  LineWriter::standard_error().line(fmt::format("waiting for another program's write lock on {}",
                                                file.empty() ? "the database" : file));
}

// Waits kBusyPollMs and asks for another try until kBusyTimeoutMs have passed.
int wait_while_busy(void* file, int tries_so_far) {
  if (tries_so_far >= kBusyTimeoutMs / kBusyPollMs) return 0;
  if (tries_so_far == kTriesBeforeNotice) tell_of_the_wait(*static_cast<const std::string*>(file));
  pause_for_real(std::chrono::milliseconds(kBusyPollMs));
  return 1;
}

constexpr std::string_view kUriScheme = "file:";

// The name of a file SQLite opens, split: the file's path, and for a URI
// name ("file:PATH?QUERY") its query.
struct FileName {
  std::string path;
  std::optional<std::string> query;  // present for a URI name, "?..." or empty
};

// One parameter of a URI query: as written, and its name and value decoded
// as SQLite decodes them ("%XX" is the byte XX, and a "%00" ends the name or
// the value).
struct UriParameter {
  std::string_view written;
  std::string name;
  std::string value;
};

std::string decoded_uri_part(std::string_view part) {
  std::string decoded = text::percent_decode(part);
  decoded.resize(std::min(decoded.size(), decoded.find('\0')));
  return decoded;
}

// The parameters of a URI query ("?a=b&c=d") in order; SQLite passes over
// one whose name is empty.
std::vector<UriParameter> query_parameters(std::string_view query) {
  std::vector<UriParameter> parameters;
  if (query.starts_with('?')) query.remove_prefix(1);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view part = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const std::size_t equals = part.find('=');
    UriParameter parameter{part, decoded_uri_part(part.substr(0, equals)),
                           equals == std::string_view::npos
                               ? std::string()
                               : decoded_uri_part(part.substr(equals + 1))};
    if (!parameter.name.empty()) parameters.push_back(std::move(parameter));
  }
  return parameters;
}

// Whether SQLite opens the URI name whose query is `query` as a database in
// memory: its last "mode" parameter, decoded, is "memory" (each later one
// replaces the earlier). Any other text, "mode=memory" inside another
// parameter's name or value included, names a file.
bool names_memory_mode(std::string_view query) {
  std::optional<std::string> mode;
  for (UriParameter& parameter : query_parameters(query)) {
    if (parameter.name == "mode") mode = std::move(parameter.value);
  }
  return mode == "memory";
}

// Nothing for a database that is no file (in memory, temporary) or a URI
// SQLite refuses as it stands.
std::optional<FileName> file_of(const std::string& text, int flags) {
  if (text.empty() || text == ":memory:") return std::nullopt;
  if ((flags & SQLITE_OPEN_URI) == 0 || !text.starts_with(kUriScheme)) return FileName{text, {}};
  std::string_view rest = std::string_view(text).substr(kUriScheme.size());
  if (rest.starts_with("//")) {
    const std::size_t slash = rest.find('/', 2);
    const std::string_view authority = rest.substr(2, slash == rest.npos ? rest.npos : slash - 2);
    if (!authority.empty() && authority != "localhost") return std::nullopt;
    rest = slash == rest.npos ? std::string_view() : rest.substr(slash);
  }
  const std::size_t end = std::min(rest.find('?'), rest.find('#'));
  std::string query(rest.substr(std::min(end, rest.size())));
  query = query.substr(0, query.find('#'));
  FileName name{text::percent_decode(rest.substr(0, end)), query};
  if (name.path.empty() || name.path == ":memory:" || names_memory_mode(query)) {
    return std::nullopt;
  }
  return name;
}

// The name SQLite is given for the database named `text`: the same file
// reached through the folder the walk of its path ended on.
std::string pinned_name(const FileName& file) {
  platform::DatabasePlace place;
  try {
    place = platform::place_database(file.path);
  } catch (const std::system_error& refusal) {
    throw Error(SQLITE_CANTOPEN, refusal.what());
  }
  const std::string name = pinned_file_name(place.folder, place.name);
  if (!file.query) return name;
  return std::string(kUriScheme) + uri_path(name) + *file.query;
}

// SQLite tells only "unable to open database file" when the file layer
// refused a log or journal that a statement opened; its reason says which
// file and why.
std::string refusal_or(int rc, const char* message) {
  if ((rc & 0xff) == SQLITE_CANTOPEN) {
    if (std::string refusal = take_pinned_refusal(); !refusal.empty()) return refusal;
  }
  return message ? message : sqlite3_errstr(rc);
}

[[noreturn]] void fail(sqlite3* db, int rc) {
  throw Error(rc, refusal_or(rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
}

// SQLite counts every allocation under one process-wide lock unless told,
// before its first use, not to; nothing here reads those counts. Run once,
// ahead of the first connection.
void stop_counting_allocations() {
  static const int result = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)result;  // SQLITE_MISUSE when SQLite was already in use: it keeps counting
}

sqlite3* open_with_flags(const std::string& text, const std::optional<FileName>& file, int flags,
                         const std::string& shown) {
  stop_counting_allocations();
  if (const auto vfs = (flags & SQLITE_OPEN_URI) != 0 ? uri_vfs_parameter(text) : std::nullopt) {
    throw Error(SQLITE_CANTOPEN, "cannot open " + text + ": " + vfs_refusal(*vfs));
  }
  const std::string name = file ? pinned_name(*file) : text;
  take_pinned_refusal();  // one left by an earlier connection's reads on this thread
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &db, flags, file ? pinned_vfs_name() : nullptr);
  if (rc != SQLITE_OK) {
    const std::string refusal = take_pinned_refusal();
    std::string message = !refusal.empty() ? "cannot open " + text + ": " + refusal
                          : db             ? sqlite3_errmsg(db)
                                           : sqlite3_errstr(rc);
    sqlite3_close(db);
    throw Error(rc, refusal.empty() ? fmt::format("{}: {}", message, text) : message);
  }
  sqlite3_busy_handler(db, wait_while_busy, const_cast<std::string*>(&shown));
  sqlite3_extended_result_codes(db, 1);
  return db;
}

}  // namespace

std::optional<std::string> uri_vfs_parameter(const std::string& name) {
  if (!name.starts_with(kUriScheme)) return std::nullopt;
  std::string_view query = name;
  query = query.substr(0, query.find('#'));
  const std::size_t mark = query.find('?');
  if (mark == std::string_view::npos) return std::nullopt;
  for (const UriParameter& parameter : query_parameters(query.substr(mark))) {
    if (parameter.name == "vfs") return std::string(parameter.written);
  }
  return std::nullopt;
}

std::string vfs_refusal(const std::string& parameter) {
  return "the URI parameter \"" + parameter +
         "\" is not accepted: it would choose SQLite's file layer, and the database's files are "
         "opened only through the program's own, which checks them; remove the parameter";
}

std::string uri_path(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

Error::Error(int code, const std::string& message) : std::runtime_error(message), code_(code) {}

bool is_sql_error(const Error& error) { return (error.code() & 0xff) == SQLITE_ERROR; }

NoRowError::NoRowError() : Error(SQLITE_DONE, "Query returned no rows") {}
NoRowError::NoRowError(const std::string& message) : Error(SQLITE_DONE, message) {}

Connection Connection::open_with(const std::filesystem::path& path, int flags, bool keeps_tokens) {
  const std::string text = path.string();
  const std::optional<FileName> file = file_of(text, flags);
  // Absolute, as SQLite names its files: a worker may reopen it by this name.
  std::error_code ignored;
  auto shown = std::make_unique<std::string>(
      file ? std::filesystem::absolute(file->path, ignored).string() : std::string());
  sqlite3* db = open_with_flags(text, file, flags, *shown);
  Connection conn(db, std::move(shown));
  if (keeps_tokens && (flags & SQLITE_OPEN_READWRITE) != 0) {
    conn.keeper_ = std::make_unique<detail::TokenKeeper>(db);
  }
  return conn;
}

Connection Connection::open(const std::filesystem::path& path) {
  return open_with(
      path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
}

Connection Connection::open_existing(const std::filesystem::path& path) {
  return open_with(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
}

Connection Connection::open_read_only(const std::filesystem::path& path) {
  return open_with(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
}

Connection Connection::open_as_other_program(const std::filesystem::path& path, bool triggers) {
  Connection conn = open_with(
      path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
      false);
  sqlite3_db_config(conn.db_, SQLITE_DBCONFIG_ENABLE_TRIGGER, triggers ? 1 : 0, nullptr);
  return conn;
}

namespace {

// The identity of the next connection opened; 0 is none's.
std::uint64_t next_identity() {
  static std::atomic<std::uint64_t> opened{0};
  return ++opened;
}

// SQLite closes the last connection to a database that was moved without
// copying its log into it (and leaves the log at the old name): the rows it
// holds would stay only there, where the next file at the path would take
// them for its own. So a connection to a moved database folds the whole
// log into the moved file through its own handles, and empties it, first
// (fold_moved_log); a read-only one cannot.
void close_connection(sqlite3* db) {
  if (db == nullptr) return;
  const bool moved = database_file_moved(db);
  if (moved) fold_moved_log(db);
  release_companions(db, moved);
  sqlite3_close_v2(db);
}

}  // namespace

Error moved_database_error(const Connection& conn) {
  const auto path = conn.file_name();
  return Error(SQLITE_READONLY_DBMOVED,
               "the database " + (path ? path->string() : std::string("file")) +
                   " was moved or removed during the run (another file may have taken its "
                   "place); what was stored until then is in the moved file; run again");
}

namespace {

// Whether the path `conn` was opened by names another file than the one it
// reads, or none: a folder on the way renamed, or a linked folder pointed
// elsewhere, leave the file in its place but no longer at the path.
bool path_names_another_file(const Connection& conn) {
  const auto path = conn.file_name();
  const char* opened = sqlite3_db_filename(detail::raw_handle(conn), "main");
  if (!path || opened == nullptr || *opened == '\0') return false;
  const auto own = platform::file_state(opened);
  const auto named = platform::file_state(*path);
  return own && (!named || named->device != own->device || named->inode != own->inode);
}

}  // namespace

bool database_moved(const Connection& conn) {
  return database_file_moved(detail::raw_handle(conn)) || path_names_another_file(conn);
}

void check_database_in_place(const Connection& conn) {
  if (database_moved(conn)) throw moved_database_error(conn);
}

void check_not_ending() {
  if (const int signal_number = platform::ending_signal(); signal_number != 0) {
    throw Error(SQLITE_INTERRUPT, fmt::format("the run was asked to end (signal {}); what was "
                                              "committed until then is stored",
                                              signal_number));
  }
}

namespace detail {

// The friend of Connection that hands its handle to raw_handle alone, and
// its token keeper to token_keeper.
struct ConnectionHandle {
  static sqlite3* of(const Connection& conn) noexcept { return conn.db_; }
  static TokenKeeper* keeper_of(const Connection& conn) noexcept { return conn.keeper_.get(); }
};

sqlite3* raw_handle(const Connection& conn) noexcept { return ConnectionHandle::of(conn); }

TokenKeeper* token_keeper(const Connection& conn) noexcept {
  return ConnectionHandle::keeper_of(conn);
}

void set_transaction_hooks(const Connection& conn, TokenKeeper::CommitHook commit,
                           TokenKeeper::RollbackHook rollback, void* argument) {
  if (TokenKeeper* keeper = token_keeper(conn)) {
    keeper->set_owner_hooks(commit, rollback, argument);
    return;
  }
  sqlite3_commit_hook(raw_handle(conn), commit, argument);
  sqlite3_rollback_hook(raw_handle(conn), rollback, argument);
}

}  // namespace detail

struct Connection::ReadStatements {
  Statement begin;
  Statement first_read;
  Statement commit;
  Statement rollback;
};

Connection::Connection(sqlite3* db, std::unique_ptr<std::string> file)
    : db_(db), identity_(next_identity()), file_(std::move(file)) {}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      keeper_(std::move(other.keeper_)),
      identity_(std::exchange(other.identity_, 0)),
      file_(std::move(other.file_)),
      reads_(std::move(other.reads_)),
      compiled_(std::exchange(other.compiled_, 0)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    keeper_ = std::move(other.keeper_);
    identity_ = std::exchange(other.identity_, 0);
    file_ = std::move(other.file_);
    reads_ = std::move(other.reads_);
    compiled_ = std::exchange(other.compiled_, 0);
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::close() noexcept {
  // Their statements go before the connection.
  reads_.reset();
  keeper_.reset();
  close_connection(std::exchange(db_, nullptr));
}

Connection::ReadStatements& Connection::read_statements() {
  if (!reads_) {
    reads_ = std::make_unique<ReadStatements>(
        ReadStatements{.begin = prepare("BEGIN"),
                       .first_read = prepare("SELECT 1 FROM sqlite_master LIMIT 1"),
                       .commit = prepare("COMMIT"),
                       .rollback = prepare("ROLLBACK")});
  }
  return *reads_;
}

void Connection::exec(std::string_view sql) {
  // Statement by statement, as sqlite3_exec runs them, so each one's writes
  // keep the change tokens as a prepared statement's do.
  while (!sql.empty()) {
    const char* rest = nullptr;
    std::optional<Statement> statement = prepare_one(sql, rest);
    const bool advanced = rest != nullptr && rest > sql.data();
    sql.remove_prefix(advanced ? static_cast<std::size_t>(rest - sql.data()) : sql.size());
    if (statement) statement->run();
  }
}

std::optional<Statement> Connection::prepare_one(std::string_view sql, const char*& rest) {
  sqlite3_stmt* stmt = nullptr;
  take_pinned_refusal();  // one left by an earlier statement on this thread
  if (keeper_) keeper_->start_prepare();
  ++compiled_;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &rest);
  if (rc != SQLITE_OK) fail(db_, rc);
  if (stmt == nullptr) return std::nullopt;  // only space or a comment
  return Statement(db_, stmt, keeper_.get(), keeper_ ? keeper_->prepared_effects() : 0);
}

Statement Connection::prepare(std::string_view sql) {
  const char* rest = nullptr;
  std::optional<Statement> statement = prepare_one(sql, rest);
  if (!statement) return Statement(db_, nullptr);
  return std::move(*statement);
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

int Connection::changes() const { return sqlite3_changes(db_); }

std::int64_t Connection::total_changes() const { return sqlite3_total_changes64(db_); }

std::optional<std::filesystem::path> Connection::file_name() const {
  if (!file_ || file_->empty()) return std::nullopt;
  return std::filesystem::path(*file_);
}

namespace {

std::string_view value_text(sqlite3_value* value) {
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
  if (!bytes) return {};
  return {bytes, static_cast<std::size_t>(sqlite3_value_bytes(value))};
}

void call_text_predicate(sqlite3_context* context, int, sqlite3_value** arguments) {
  if (sqlite3_value_type(arguments[0]) == SQLITE_NULL ||
      sqlite3_value_type(arguments[1]) == SQLITE_NULL) {
    sqlite3_result_int(context, 0);
    return;
  }
  const auto predicate = reinterpret_cast<Connection::TextPredicate>(sqlite3_user_data(context));
  sqlite3_result_int(context, predicate(value_text(arguments[0]), value_text(arguments[1])));
}

}  // namespace

void Connection::define_text_predicate(const char* name, TextPredicate predicate) {
  const int status = sqlite3_create_function(
      db_, name, 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
      reinterpret_cast<void*>(predicate), call_text_predicate, nullptr, nullptr);
  if (status != SQLITE_OK) {
    throw Error(status, std::string("cannot register ") + name + ": " + sqlite3_errstr(status));
  }
}

bool like_matches(const char* pattern, const char* text) {
  return sqlite3_strlike(pattern, text, 0) == 0;
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_),
      stmt_(std::exchange(other.stmt_, nullptr)),
      keeper_(other.keeper_),
      effects_(other.effects_),
      own_transaction_(std::exchange(other.own_transaction_, false)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    end_own_transaction();
    sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = std::exchange(other.stmt_, nullptr);
    keeper_ = other.keeper_;
    effects_ = other.effects_;
    own_transaction_ = std::exchange(other.own_transaction_, false);
  }
  return *this;
}

Statement::~Statement() {
  end_own_transaction();
  sqlite3_finalize(stmt_);
}

// A statement that returned rows in a transaction begun for it: its writes
// were all made by its first step, so they are kept.
void Statement::end_own_transaction() noexcept {
  if (!own_transaction_) return;
  own_transaction_ = false;
  sqlite3_reset(stmt_);
  try {
    keeper_->end_own_transaction(true);
  } catch (const Error&) {
  }
}

void Statement::check(int rc) const {
  if (rc != SQLITE_OK) fail(db_, rc);
}

Statement& Statement::bind(int index, std::int64_t value) {
  check(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Statement& Statement::bind(int index, double value) {
  check(sqlite3_bind_double(stmt_, index, value));
  return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
  check(
      sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind_unowned(int index, std::string_view value) {
  check(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_STATIC, SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind_null(int index) {
  check(sqlite3_bind_null(stmt_, index));
  return *this;
}

bool Statement::step() {
  if (stmt_ == nullptr) return false;  // prepared from no statement at all
  if (sqlite3_stmt_busy(stmt_) == 0) {
    take_pinned_refusal();  // one left by an earlier statement
    if (keeper_ && effects_ != 0) own_transaction_ = keeper_->before_first_step(effects_);
  }
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (own_transaction_) {
    own_transaction_ = false;
    if (rc != SQLITE_DONE) {
      const Error error(rc, refusal_or(rc, sqlite3_errmsg(db_)));
      keeper_->end_own_transaction(false);
      throw error;
    }
    keeper_->end_own_transaction(true);
  }
  if (rc == SQLITE_DONE) return false;
  fail(db_, rc);
}

int Statement::run() {
  while (step()) {
  }
  return sqlite3_changes(db_);
}

void Statement::reset() {
  end_own_transaction();
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

std::int64_t Statement::vm_steps() const {
  return stmt_ == nullptr ? 0 : sqlite3_stmt_status(stmt_, SQLITE_STMTSTATUS_VM_STEP, 0);
}

bool Statement::is_null(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

ColumnType Statement::column_type(int column) const {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER:
      return ColumnType::Integer;
    case SQLITE_FLOAT:
      return ColumnType::Float;
    case SQLITE_TEXT:
      return ColumnType::Text;
    case SQLITE_BLOB:
      return ColumnType::Blob;
    default:
      return ColumnType::Null;
  }
}

std::string Statement::column_name(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return name ? name : "";
}

std::int64_t Statement::column_int64(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

double Statement::column_double(int column) const { return sqlite3_column_double(stmt_, column); }

std::string Statement::column_text(int column) const {
  const auto* text = sqlite3_column_text(stmt_, column);
  if (!text) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::optional<std::string> Statement::column_optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return column_text(column);
}

std::optional<std::int64_t> Statement::column_optional_int64(int column) const {
  if (is_null(column)) return std::nullopt;
  return column_int64(column);
}

Transaction::Transaction(Connection& conn) : conn_(conn) {
  check_not_ending();
  conn_.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
  if (open_) sqlite3_exec(detail::raw_handle(conn_), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  conn_.exec("COMMIT");
  open_ = false;
}

Savepoint::Savepoint(Connection& conn, std::string_view name) : conn_(conn), name_(name) {
  conn_.exec("SAVEPOINT " + name_);
}

Savepoint::~Savepoint() {
  if (!open_ || sqlite3_get_autocommit(detail::raw_handle(conn_)) != 0) return;
  const std::string undo = "ROLLBACK TO " + name_ + "; RELEASE " + name_;
  sqlite3_exec(detail::raw_handle(conn_), undo.c_str(), nullptr, nullptr, nullptr);
}

void Savepoint::release() {
  conn_.exec("RELEASE " + name_);
  open_ = false;
}

namespace {

// Runs a statement kept for reuse to its end and resets it, also when it
// fails.
void run_kept(Statement& statement) {
  try {
    statement.run();
  } catch (...) {
    statement.reset();
    throw;
  }
  statement.reset();
}

// Ends a transaction without a word: nothing was written in it.
void drop_transaction(Statement& rollback) noexcept {
  try {
    run_kept(rollback);
  } catch (const Error&) {
    // SQLite already ended it (an error that rolls back does so).
  }
}

}  // namespace

ReadTransaction::ReadTransaction(Connection& conn) : conn_(conn) {
  if (conn_.in_transaction()) return;
  auto& reads = conn_.read_statements();
  run_kept(reads.begin);
  open_ = true;
  try {
    run_kept(reads.first_read);  // the snapshot starts here
  } catch (...) {
    drop_transaction(reads.rollback);
    open_ = false;
    throw;
  }
}

ReadTransaction::~ReadTransaction() {
  if (!open_) return;
  auto& reads = conn_.read_statements();
  try {
    run_kept(reads.commit);
  } catch (const Error&) {
    drop_transaction(reads.rollback);
  }
}

}  // namespace zelvo::db
