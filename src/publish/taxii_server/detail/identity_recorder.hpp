#pragma once
// Records the identities of the curated objects (see
// publish/exports/stix_identities.hpp) off the requests' path: a page that
// meets values not recorded yet asks for a recording and is answered at
// once, with the times the recording will give them.
//
//   IdentityRecorder recorder(db_path, log, {.retry = 1s});
//   recorder.request();   // never waits
//
// One thread of its own records on a connection of its own, in transactions
// that each write for a bounded time, so a request of another program never
// waits long for the write lock. Each transaction keeps the table of the
// state it committed with the pages' kept identities (see
// detail/kept_identities.hpp), so pages meanwhile need not look their rows
// up in the file. A lock held elsewhere (busy) or any other
// failure is tried again after `retry`, as long as the server runs; a file
// the server may not write is found once, reported once and never written.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/core/skip_reporter.hpp"
#include "common/db/database.hpp"
#include "publish/taxii_server/detail/kept_identities.hpp"

namespace zelvo::publish::detail {

struct RecorderTiming {
  // Wait after a failed recording before the next try.
  std::chrono::milliseconds retry{std::chrono::seconds(1)};
  // How long one transaction writes before it commits.
  std::chrono::milliseconds batch{std::chrono::milliseconds(50)};
  // How long a write waits for a lock held elsewhere before it counts as failed.
  std::chrono::milliseconds lock_wait{std::chrono::milliseconds(100)};
};

class IdentityRecorder {
 public:
  // Keeps the tables of the states it commits in `kept`, when it may.
  IdentityRecorder(std::filesystem::path db_path, SkipReporter log, RecorderTiming timing,
                   std::shared_ptr<KeptIdentities> kept);
  ~IdentityRecorder();
  IdentityRecorder(const IdentityRecorder&) = delete;
  IdentityRecorder& operator=(const IdentityRecorder&) = delete;

  // Asks for a recording soon; ignored once the file was found read-only.
  void request();

 private:
  void run();
  // One recording; returns when to try again after a failure.
  std::optional<std::chrono::milliseconds> record_once();

  std::filesystem::path db_path_;
  SkipReporter log_;
  RecorderTiming timing_;
  std::shared_ptr<KeptIdentities> kept_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool requested_ = false;
  bool stopping_ = false;
  bool read_only_ = false;  // touched by the recording thread only
  bool failing_ = false;    // a failure was reported and no recording succeeded since
  std::thread thread_;      // last: started when the rest is ready
};

}  // namespace zelvo::publish::detail
