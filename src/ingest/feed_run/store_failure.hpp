#pragma once
// The first failure of the database as a whole during a run of many feed
// tasks (read-only, full, damaged, a table missing, locked for minutes).
// Unlike a bad entry it would fail every entry after it, so once it is
// recorded no task starts and the running ones stop at their next entry; the
// run then ends with it. Safe to use from every task at once.

#include <atomic>
#include <exception>
#include <mutex>

namespace zelvo::ingest {

class StoreFailure {
 public:
  // Keeps `error` when it is the first one.
  void record(std::exception_ptr error);
  bool happened() const { return happened_.load(); }
  // The first error recorded, or null.
  std::exception_ptr first() const;

 private:
  mutable std::mutex mutex_;
  std::exception_ptr first_;
  std::atomic<bool> happened_{false};
};

}  // namespace zelvo::ingest
