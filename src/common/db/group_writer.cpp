#include "common/db/group_writer.hpp"

#include <sqlite3.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include "common/db/detail/raw_handle.hpp"
#include "common/db/detail/token_keeper.hpp"
#include "common/db/write_retry.hpp"

namespace zelvo::db {
namespace {

using Clock = std::chrono::steady_clock;

bool is_database_failure(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Error& db_error) {
    return db::is_database_failure(db_error);
  } catch (...) {
    return false;
  }
}

bool in_transaction(CachedConnection& conn) {
  return sqlite3_get_autocommit(detail::raw_handle(conn.connection())) == 0;
}

// Counts the transactions SQLite rolls back on the writer's connection: an
// explicit ROLLBACK, and one that a statement's failure ends (a trigger's
// RAISE(ROLLBACK), a full disk). A savepoint's own ROLLBACK TO is no
// rollback of the transaction and is not counted.
void count_rollback(void* rollbacks) { ++static_cast<GroupEnds*>(rollbacks)->rollbacks; }

// A commit while a unit runs after its group's end (a statement the unit
// ran on its own, outside any transaction) becomes a rollback: nothing the
// unit writes then is kept.
int refuse_commit_after_end(void* ends) {
  const auto& state = *static_cast<const GroupEnds*>(ends);
  return state.in_unit && state.rollbacks != state.rollbacks_at_unit_start ? 1 : 0;
}

// What a unit that went on after SQLite ended its group's transaction is
// failed with, when it did not throw the failure that ended it.
std::exception_ptr group_ended_inside_unit() {
  return std::make_exception_ptr(Error(
      SQLITE_ABORT, "the database rolled back the transaction while a unit was being written"));
}

// Runs the unit inside its own savepoint; what it throws rolls back the
// unit alone, unless SQLite has rolled the whole transaction back, which
// `ended` then says (whether the unit threw or not).
std::exception_ptr run_unit(CachedConnection& conn, const GroupWriter::Unit& unit, GroupEnds& ends,
                            bool& ended) {
  ends.rollbacks_at_unit_start = ends.rollbacks;
  ends.in_unit = true;
  struct UnitEnd {
    GroupEnds& ends;
    ~UnitEnd() { ends.in_unit = false; }
  } const unit_end{ends};
  const auto group_gone = [&] {
    return ends.rollbacks != ends.rollbacks_at_unit_start || !in_transaction(conn);
  };
  try {
    Savepoint savepoint(conn.connection(), "unit");
    unit.write(conn);
    if ((ended = group_gone())) return group_ended_inside_unit();
    savepoint.release();
    return nullptr;
  } catch (const Error& error) {
    ended = group_gone();
    // A write the commit hook refused says nothing of why the group ended.
    if (ended && error.code() == SQLITE_CONSTRAINT_COMMITHOOK) return group_ended_inside_unit();
    return std::current_exception();
  } catch (...) {
    ended = group_gone();
    return std::current_exception();
  }
}

// The writer's connection settings, for many groups of units in one run:
// - each unit runs inside a savepoint, whose journal of the pages it changes
//   SQLite would spill into a temporary file past 64 KiB and keep writing
//   there for later units; in memory it is a copy, dropped after each unit;
// - the units of one group after another touch the same index pages, which a
//   16 MiB page cache keeps (SQLite's default holds 2 MiB) instead of reading
//   them again;
// - the log is copied into the database file every 10,000 pages (about
//   40 MiB) instead of every 1,000, so a page that several groups change is
//   copied, and the file flushed, once for all of them. The last connection
//   to close copies the rest, as before.
void tune_for_grouped_writes(Connection& conn) {
  conn.exec(
      "PRAGMA temp_store=MEMORY;"
      "PRAGMA cache_size=-16384;"
      "PRAGMA wal_autocheckpoint=10000");
}

}  // namespace

bool group_ended(CachedConnection& conn) { return !in_transaction(conn); }

GroupWriter::GroupWriter(std::function<Connection()> open, GroupWriterOptions options)
    : open_(std::move(open)), options_(std::move(options)) {}

GroupWriter::~GroupWriter() {
  try {
    finish();
  } catch (...) {
  }
}

void GroupWriter::connect() {
  const std::lock_guard lock(mutex_);
  if (!opened_) {
    opened_ = true;
    try {
      conn_.emplace(open_());
      tune_for_grouped_writes(conn_->connection());
      detail::set_transaction_hooks(conn_->connection(), refuse_commit_after_end, count_rollback,
                                    &ends_);
      thread_ = std::jthread([this] { run(); });
    } catch (...) {
      open_failure_ = std::current_exception();
    }
  }
  if (open_failure_) std::rethrow_exception(open_failure_);
}

void GroupWriter::submit(Unit unit) {
  std::unique_lock lock(mutex_);
  if (!opened_ || open_failure_) throw std::logic_error("the group writer is not connected");
  room_.wait(lock, [&] {
    return failure_ || closing_ || queue_.empty() ||
           (queue_.size() < options_.queue_units &&
            queued_bytes_ + unit.bytes <= options_.queue_bytes);
  });
  if (failure_) std::rethrow_exception(failure_);
  if (closing_) throw std::logic_error("the group writer has finished");
  queued_bytes_ += unit.bytes;
  queue_.push_back(std::move(unit));
  work_.notify_one();
}

void GroupWriter::finish() {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
    wake_everyone();
  }
  if (thread_.joinable()) thread_.join();
  if (const std::exception_ptr error = failure()) std::rethrow_exception(error);
}

std::exception_ptr GroupWriter::failure() const {
  const std::lock_guard lock(mutex_);
  return failure_;
}

void GroupWriter::run() {
  Unit unit;
  while (!failure() && take(unit, std::nullopt)) write_group(std::move(unit));
}

bool GroupWriter::take(Unit& unit, const std::optional<Clock::time_point>& deadline) {
  std::unique_lock lock(mutex_);
  const auto ready = [&] { return !queue_.empty() || closing_; };
  if (deadline) {
    if (!work_.wait_until(lock, *deadline, ready)) return false;
  } else {
    work_.wait(lock, ready);
  }
  if (queue_.empty()) return false;
  unit = std::move(queue_.front());
  queue_.pop_front();
  queued_bytes_ -= unit.bytes;
  // Waiting producers are woken together once the queue has drained to
  // half its units, not for each unit taken: every wake-up costs the writer
  // a call into the kernel, and a producer woken for one free place makes the
  // next one wait again at once. One whose unit still finds too few bytes
  // free waits for the next unit taken; an empty queue has room for any.
  if (queue_.size() <= options_.queue_units / 2) room_.notify_all();
  return true;
}

void GroupWriter::write_group(Unit first) {
  CachedConnection& conn = *conn_;
  try {
    // A database moved or removed since the run began takes no more groups:
    // what was committed stays in the moved file, and the run says so.
    check_database_in_place(conn.connection());
    check_not_ending();
    retry_while_busy([&] { conn.connection().exec("BEGIN IMMEDIATE"); });
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    if (first.done) first.done(error);
    stop_with(error);
    return;
  }
  const Clock::time_point deadline = Clock::now() + options_.group_time;
  std::vector<std::pair<Unit, std::exception_ptr>> settled;
  std::exception_ptr stop;
  bool group_ended = false;
  std::optional<Unit> next(std::move(first));
  while (next) {
    Unit unit = std::move(*next);
    next.reset();
    std::exception_ptr error = run_unit(conn, unit, ends_, group_ended);
    settled.emplace_back(std::move(unit), error);
    // Without its transaction the group is gone, the units before this one
    // with it: nothing of it is committed, and the writer stops with the
    // failure that ended it.
    if (group_ended || (error && is_database_failure(error))) {
      stop = error;
      break;
    }
    if (options_.after_unit) options_.after_unit(settled.size());
    if (settled.size() >= options_.group_units || Clock::now() >= deadline) break;
    Unit more;
    if (take(more, deadline)) next = std::move(more);
  }
  bool committed = false;
  if (group_ended) {
    // What the unit wrote after the group's end is no part of anything.
    if (in_transaction(conn)) {
      sqlite3_exec(detail::raw_handle(conn.connection()), "ROLLBACK", nullptr, nullptr, nullptr);
    }
  } else if (in_transaction(conn)) {
    try {
      retry_while_busy([&] { conn.connection().exec("COMMIT"); });
      committed = true;
    } catch (...) {
      if (!stop) stop = std::current_exception();
      if (in_transaction(conn))
        sqlite3_exec(detail::raw_handle(conn.connection()), "ROLLBACK", nullptr, nullptr, nullptr);
    }
  }
  for (auto& [unit, error] : settled) {
    if (unit.done) unit.done(committed ? error : (error ? error : stop));
  }
  if (stop) stop_with(stop);
  if (committed && options_.after_commit) options_.after_commit();
}

void GroupWriter::wake_everyone() {
  work_.notify_all();
  room_.notify_all();
}

void GroupWriter::stop_with(std::exception_ptr error) {
  std::deque<Unit> dropped;
  {
    const std::lock_guard lock(mutex_);
    if (!failure_) failure_ = error;
    dropped.swap(queue_);
    queued_bytes_ = 0;
    wake_everyone();
  }
  for (Unit& unit : dropped) {
    if (unit.done) unit.done(error);
  }
}

void WriterBatch::submit(GroupWriter::Unit unit) {
  {
    const std::lock_guard lock(mutex_);
    ++pending_;
  }
  auto done = std::move(unit.done);
  unit.done = [this, done = std::move(done)](std::exception_ptr error) {
    if (done) done(error);
    settle();
  };
  try {
    writer_.submit(std::move(unit));
  } catch (...) {
    settle();
    throw;
  }
}

void WriterBatch::wait() {
  std::unique_lock lock(mutex_);
  settled_.wait(lock, [&] { return pending_ == 0; });
}

void WriterBatch::settle() {
  const std::lock_guard lock(mutex_);
  --pending_;
  settled_.notify_all();
}

}  // namespace zelvo::db
