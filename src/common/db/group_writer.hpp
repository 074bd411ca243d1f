#pragma once
// One writer per run: many threads hand finished pieces of work ("units") to
// one thread that runs them, in the order they arrive, on one connection
// that keeps its prepared statements. Units are grouped into one write
// transaction ("BEGIN IMMEDIATE", waited for while another connection
// writes) of up to `group_units` units or `group_time`, whichever comes
// first; each unit runs inside its own SAVEPOINT, so a unit that throws is
// rolled back alone and the others of its group are committed. A failure
// after which SQLite has ended the transaction itself (a trigger's
// RAISE(ROLLBACK), a full disk) has rolled the whole group back: every unit
// of the group hears that failure and the writer stops with it. A process
// killed mid-group loses the units of the open group only.
//
//   GroupWriter writer([&] { return Connection::open(path); });
//   writer.connect();                                // opens once, for every caller
//   writer.submit({.write = [=](CachedConnection& db) { ... },
//                  .done = [=](std::exception_ptr error) { ... print ... }});
//   writer.finish();                                 // all committed
//
// The queue is bounded (units and bytes), so producers wait for the writer
// instead of piling work up in memory.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "common/db/statement_cache.hpp"

namespace zelvo::db {

struct GroupWriterOptions {
  std::size_t group_units = 64;
  std::chrono::milliseconds group_time{50};
  // The queue holds at most this many units and, but for a single unit
  // larger than that, this many bytes.
  std::size_t queue_units = 64;
  std::size_t queue_bytes = std::size_t{64} << 20;
  // Called on the writer's thread after each unit has run, while its group
  // is still open, with the number of units of the group so far. Tests stop
  // a run there; nothing by default.
  std::function<void(std::size_t units_in_group)> after_unit{};
  // Called on the writer's thread after each group was committed and its
  // units told. Tests change the database between groups there; nothing by
  // default.
  std::function<void()> after_commit{};
};

// What the writer's connection tells of the transactions SQLite ended,
// touched on the writer's thread only.
struct GroupEnds {
  std::size_t rollbacks = 0;  // transactions rolled back on the connection
  std::size_t rollbacks_at_unit_start = 0;
  bool in_unit = false;
};

class GroupWriter {
 public:
  struct Unit {
    // Runs inside the unit's savepoint. What it throws rolls the unit back
    // alone; a failure of the database as a whole stops the writer. A
    // failure it catches must be thrown on when group_ended() holds after
    // it: nothing the unit writes then belongs to the group.
    std::function<void(CachedConnection&)> write{};
    // Runs on the writer's thread once the unit's fate is settled, in the
    // order of the units: null once its group is committed, else the error
    // that rolled it back (its own, or the failure that stopped the writer).
    std::function<void(std::exception_ptr)> done{};
    // What the unit holds in memory, for the queue's byte bound.
    std::size_t bytes = 0;
  };

  explicit GroupWriter(std::function<Connection()> open, GroupWriterOptions options = {});
  GroupWriter(const GroupWriter&) = delete;
  GroupWriter& operator=(const GroupWriter&) = delete;
  // Finishes, dropping any failure.
  ~GroupWriter();

  // Opens the connection and starts the writer on the first call; every
  // call after a failed open throws that same failure again.
  void connect();
  // Queues `unit` (connect() first), waiting while the queue is full.
  // Throws the failure that stopped the writer, if one did.
  void submit(Unit unit);
  // Waits until every queued unit has run and its group is committed, then
  // stops the writer. Throws the failure that stopped it, if one did.
  void finish();
  // The failure that stopped the writer, or null.
  std::exception_ptr failure() const;

 private:
  struct Group;
  void run();
  bool take(Unit& unit, const std::optional<std::chrono::steady_clock::time_point>& deadline);
  void write_group(Unit first);
  void stop_with(std::exception_ptr error);
  void wake_everyone();  // with the mutex held

  std::function<Connection()> open_;
  GroupWriterOptions options_;
  std::optional<CachedConnection> conn_;
  GroupEnds ends_;
  std::exception_ptr open_failure_;
  bool opened_ = false;

  mutable std::mutex mutex_;
  std::condition_variable work_;  // the writer waits for units
  std::condition_variable room_;  // producers wait for room in the queue
  std::deque<Unit> queue_;
  std::size_t queued_bytes_ = 0;
  bool closing_ = false;
  std::exception_ptr failure_;
  std::jthread thread_;
};

// Inside a unit: whether SQLite has ended the group's transaction (a
// trigger's RAISE(ROLLBACK), a failure that rolls everything back).
bool group_ended(CachedConnection& conn);

// The units one caller (a feed, a query) hands to a writer: each is counted
// until it is settled, and wait() (also run when the batch goes) returns
// once all are, so nothing the writer still runs outlives the caller.
class WriterBatch {
 public:
  explicit WriterBatch(GroupWriter& writer) : writer_(writer) {}
  WriterBatch(const WriterBatch&) = delete;
  WriterBatch& operator=(const WriterBatch&) = delete;
  ~WriterBatch() { wait(); }

  // GroupWriter::submit, counting the unit until its `done` has run.
  void submit(GroupWriter::Unit unit);
  void wait();

 private:
  void settle();

  GroupWriter& writer_;
  std::mutex mutex_;
  std::condition_variable settled_;
  std::size_t pending_ = 0;
};

}  // namespace zelvo::db
