#include "desktop/jobs/database_access.hpp"

#include <pthread.h>

#include <chrono>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "common/core/pause.hpp"
#include "common/db/write_retry.hpp"
#include "common/platform/posix_file.hpp"

namespace zelvo::desktop {
namespace {

// How long a read waits for a writer that holds the file, as SQLite's own
// busy wait does.
constexpr auto kLockWait = std::chrono::milliseconds(5000);
constexpr auto kLockStep = std::chrono::milliseconds(10);

std::filesystem::path companion(const std::filesystem::path& path, const char* suffix) {
  std::filesystem::path file = path;
  file += suffix;
  return file;
}

bool lies_there(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// One read without trace at a time in this process (see the header). A fork
// waits for the turn, so that the child's copy of it is never left taken by
// a thread the child does not have.
std::mutex& traceless_turn() {
  static std::mutex turn;
  static const int waits_at_fork =
      ::pthread_atfork([] { turn.lock(); }, [] { turn.unlock(); }, [] { turn.unlock(); });
  static_cast<void>(waits_at_fork);
  return turn;
}

detail::ReaderLock wait_for_lock(const std::filesystem::path& path) {
  for (auto waited = std::chrono::milliseconds(0);; waited += kLockStep) {
    if (auto lock = detail::ReaderLock::take(path)) return std::move(*lock);
    if (waited >= kLockWait) throw std::runtime_error("database is locked");
    pause_for_real(kLockStep);
  }
}

// The number of reads tried before read_without_trace gives up.
constexpr int kTracelessReadTries = 8;

// The URI that opens `path` read-only with `query` ("mode=ro",
// "immutable=1").
std::string read_only_uri(const std::filesystem::path& path, const std::string& query) {
  // An absolute path follows an empty authority ("file:///data/ti.db"), so
  // that a path beginning with two slashes is never read as a host.
  const std::string prefix = path.is_absolute() ? "file://" : "file:";
  return prefix + db::uri_path(path.string()) + "?" + query;
}

// Within a catch block: SQLite's read-only connection refuses a file whose
// rollback journal only a rollback would resolve (SQLITE_READONLY_ROLLBACK);
// that refusal is told as what it means. Any other error is left alone.
void say_the_last_write_did_not_finish() {
  try {
    throw;
  } catch (const db::Error& error) {
    if (!db::is_unfinished_rollback(error)) return;
    std::throw_with_nested(std::runtime_error(
        "the owner's last write to the database did not finish (its rollback journal lies "
        "beside it), so the database cannot be read until its owner opens it again"));
  } catch (...) {
  }
}

// Within a catch block: whether the read failed as a write this connection
// may not do (SQLITE_READONLY: a log it would have to make or recover, a
// journal it would have to roll back).
bool refused_as_a_write() {
  try {
    throw;
  } catch (const db::Error& error) {
    return db::is_read_only(error);
  } catch (...) {
    return false;
  }
}

// Opens one read transaction on a connection that reads through SQLite's
// locks, and reads in it at once: a writer's journal mode or log that changes
// as the read begins fails here, where the read is run again, and every
// statement of the read then answers from the same committed state, which
// no writer can switch to another journal mode meanwhile.
void begin_reading(db::Connection& connection) {
  connection.exec("BEGIN");
  connection.exec("PRAGMA schema_version");
}

}  // namespace

TracelessRead::Companions TracelessRead::companions_of(const std::filesystem::path& path) {
  return {.log = lies_there(companion(path, "-wal")),
          .index = lies_there(companion(path, "-shm")),
          .journal = lies_there(companion(path, "-journal"))};
}

TracelessRead::TracelessRead(const std::filesystem::path& path)
    : path_(path), lock_(wait_for_lock(path)), file_(lock_->file()), before_(companions_of(path)) {
  immutable_ = !(before_.log && before_.index) && !before_.journal;
  uri_ = read_only_uri(path, immutable_ ? "immutable=1" : "mode=ro");
  // Beside a rollback journal SQLite's own locks are the read's: a writer
  // that waits to commit keeps new readers out, so a share held here beside
  // them would keep that writer waiting on a reader that waits on it.
  if (before_.journal) lock_.reset();
}

bool TracelessRead::changed_since() const {
  return companions_of(path_) != before_ || !names_read_file();
}

bool TracelessRead::names_read_file() const {
  const auto now = platform::file_state(path_);
  return now && now->device == file_.device && now->inode == file_.inode;
}

bool TracelessRead::answer_holds() const { return !immutable_ || !changed_since(); }

void read_without_trace(const std::filesystem::path& path,
                        const std::function<void(db::Connection&)>& read) {
  const std::scoped_lock turn(traceless_turn());
  for (int tries = 1;; ++tries) {
    TracelessRead attempt(path);
    try {
      auto connection = db::Connection::open_read_only(attempt.uri());
      if (!attempt.immutable()) begin_reading(connection);
      read(connection);
    } catch (...) {
      // A read of a file that changed under it may fail for that alone: a
      // writer's journal mode switched, its log made or removed meanwhile.
      // SQLite's reader refuses such a passing state as a write it may not
      // do, which the companions may no longer show when it has passed.
      if (tries < kTracelessReadTries) {
        if (attempt.changed_since()) continue;
        if (refused_as_a_write()) {
          pause_for_real(kLockStep);
          continue;
        }
      }
      if (attempt.met_journal()) say_the_last_write_did_not_finish();
      throw;
    }
    if (attempt.answer_holds()) return;
    if (tries >= kTracelessReadTries) {
      throw std::runtime_error("the database kept changing while it was read");
    }
  }
}

db::Connection refusing_connection() {
  auto connection = db::Connection::open(":memory:");
  connection.exec("PRAGMA query_only = ON");
  return connection;
}

void read_database(const std::filesystem::path& path,
                   const std::function<void(db::Connection&)>& read) {
  if (platform::why_not_writable(path)) return read_without_trace(path, read);
  auto connection = db::Connection::open_read_only(path);
  read(connection);
}

}  // namespace zelvo::desktop
