#include "publish/taxii_server/detail/identity_recorder.hpp"

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/db/database.hpp"
#include "common/db/write_retry.hpp"
#include "common/platform/allocator_settings.hpp"
#include "publish/exports/stix_identities.hpp"
#include "publish/taxii_server/detail/snapshot_key.hpp"

namespace zelvo::publish::detail {
namespace {

// Keeps the table of every state a recording commits (see
// KeptIdentities::keep_written): the key before is read inside each
// transaction before its first write, the key after once it wrote its last.
// When no table of the state before is kept (another program wrote, or
// nothing was read yet), the table of the state committed is read after the
// commit, in a read transaction of its own, so the write lock is not held
// for it.
class WrittenTables {
 public:
  WrittenTables(db::CachedConnection& conn, KeptIdentities& kept) : conn_(conn), kept_(kept) {}

  RecordingSteps steps() {
    return {.began = [this] { began(); },
            .inserted =
                [this](const std::string& type, const std::string& value, const std::string& id,
                       const std::string& created) {
                  if (before_) added_.push_back({type, value, id, created});
                },
            .ending = [this] { ending(); },
            .committed = [this] { committed(); }};
  }

 private:
  void began() {
    added_.clear();
    after_.reset();
    before_ = keys_.read(conn_);
    if (before_ && !kept_.find(before_->identities)) before_.reset();
  }

  void ending() {
    if (before_) after_ = keys_.read(conn_);
  }

  void committed() {
    const bool kept =
        before_ && after_ && kept_.keep_written(before_->identities, after_->identities, added_);
    added_.clear();
    if (!kept && !too_large_) read_table();
  }

  void read_table() {
    try {
      const db::ReadTransaction snapshot(conn_.connection());
      const std::optional<SnapshotKey> key = keys_.read(conn_);
      if (!key) return;
      IdentityReading reading = IdentityTable::read(conn_);
      too_large_ = !reading.table;
      if (reading.table) kept_.keep_read(key->identities, std::move(reading.table));
    } catch (const db::Error&) {
      // Kept tables are only ever a help: the recording goes on without.
    }
  }

  db::CachedConnection& conn_;
  KeptIdentities& kept_;
  SnapshotKeys keys_;
  bool too_large_ = false;  // the table passed its bound: not read again in this recording
  std::optional<SnapshotKey> before_;  // none: the transaction keeps no table
  std::optional<SnapshotKey> after_;
  std::vector<IdentityRow> added_;
};

}  // namespace

IdentityRecorder::IdentityRecorder(std::filesystem::path db_path, SkipReporter log,
                                   RecorderTiming timing, std::shared_ptr<KeptIdentities> kept)
    : db_path_(std::move(db_path)),
      log_(std::move(log)),
      timing_(timing),
      kept_(std::move(kept)),
      thread_([this] { run(); }) {}

IdentityRecorder::~IdentityRecorder() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void IdentityRecorder::request() {
  {
    const std::lock_guard lock(mutex_);
    if (requested_) return;
    requested_ = true;
  }
  wake_.notify_all();
}

void IdentityRecorder::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || requested_; });
    if (stopping_) return;
    requested_ = false;
    lock.unlock();
    const std::optional<std::chrono::milliseconds> retry =
        read_only_ ? std::nullopt : record_once();
    lock.lock();
    if (retry) {
      // Tried again after the pause, or sooner when the server stops.
      if (wake_.wait_for(lock, *retry, [this] { return stopping_; })) return;
      requested_ = true;
    }
  }
}

std::optional<std::chrono::milliseconds> IdentityRecorder::record_once() {
  try {
    db::CachedConnection cached(db::Connection::open_existing(db_path_));
    db::Connection& conn = cached.connection();
    conn.exec(fmt::format("PRAGMA busy_timeout = {}", timing_.lock_wait.count()));
    // A recording adds to the identities and their id index in no order of
    // theirs: with SQLite's default 2 MiB cache the pages it changed spill
    // into the log before the commit and are read back from it, which took
    // half of the recording's time; 16 MiB keeps a batch's pages, and goes
    // with the connection after the recording.
    conn.exec("PRAGMA cache_size = -16384");
    WrittenTables tables(cached, *kept_);
    record_stix_identities(conn, timing_.batch, tables.steps());
    // Pages read the state it committed last from now on.
    kept_->let_earlier_go();
    // What the recording read of every unrecorded value goes back.
    platform::return_free_memory();
    failing_ = false;
    return std::nullopt;
  } catch (const db::Error& error) {
    if (db::is_read_only(error)) {
      read_only_ = true;
      log_.report("identities not recorded",
                  fmt::format("the database cannot be written ({}); objects not recorded yet are "
                              "served with the times their recording would give them",
                              error.what()));
      return std::nullopt;
    }
    if (!failing_) {
      failing_ = true;
      log_.report("identities not recorded yet",
                  fmt::format("{} ({}); tried again later",
                              db::is_busy(error) ? "the database is locked" : "recording failed",
                              error.what()));
    }
  } catch (const std::exception& error) {
    if (!failing_) {
      failing_ = true;
      log_.report("identities not recorded yet",
                  fmt::format("recording failed ({}); tried again later", error.what()));
    }
  }
  return timing_.retry;
}

}  // namespace zelvo::publish::detail
