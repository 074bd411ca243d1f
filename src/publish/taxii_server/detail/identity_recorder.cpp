#include "publish/taxii_server/detail/identity_recorder.hpp"

#include <fmt/format.h>

#include "common/db/database.hpp"
#include "common/db/write_retry.hpp"
#include "common/platform/allocator_settings.hpp"
#include "publish/exports/stix_identities.hpp"
#include "publish/exports/stix_spellings.hpp"

namespace zelvo::publish::detail {
IdentityRecorder::IdentityRecorder(std::filesystem::path db_path, SkipReporter log,
                                   RecorderTiming timing)
    : db_path_(std::move(db_path)),
      log_(std::move(log)),
      timing_(timing),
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
    db::Connection conn = db::Connection::open_existing(db_path_);
    conn.exec(fmt::format("PRAGMA busy_timeout = {}", timing_.lock_wait.count()));
    // A recording adds to the identities and their id index in no order of
    // theirs: with SQLite's default 2 MiB cache the pages it changed spill
    // into the log before the commit and are read back from it, which took
    // half of the recording's time; 16 MiB keeps a batch's pages, and goes
    // with the connection after the recording.
    conn.exec("PRAGMA cache_size = -16384");
    fill_spelling_keys(conn, timing_.batch);
    record_stix_identities(conn, timing_.batch);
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
