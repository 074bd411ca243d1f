#pragma once
// Which feeds of a run could be read: a tally the feed tasks fill (safe from
// every task at once) and the driver reads when all have ended, to say how
// many feeds failed and why, and to fail a run that read none.
//
//   FeedReads reads;              // one per run
//   reads.failed(error);          // a task whose feed could not be fetched or parsed
//   reads.read();                 // a task whose feed was parsed
//   reads.none_read(), reads.failed_count(), reads.reasons()

#include <cstddef>
#include <exception>
#include <map>
#include <mutex>
#include <string>

namespace zelvo::ingest {

class FeedReads {
 public:
  void read();
  // Counts a feed that could not be read, under the short reason of `error`
  // (see failure_reason).
  void failed(const std::exception& error);

  std::size_t read_count() const;
  std::size_t failed_count() const;
  // Feeds were tried and none could be read.
  bool none_read() const;
  // Each reason with its count, in name order: "could not resolve host 2,
  // timed out 1"; "" when none failed.
  std::string reasons() const;

 private:
  mutable std::mutex mutex_;
  std::size_t read_ = 0;
  std::map<std::string, std::size_t> failures_;
};

// The short reason of a feed failure: the kind of the HTTP failure in the
// chain ("could not resolve host", "connection failed", "timed out", "bad
// status", ...), else "not a readable feed".
std::string failure_reason(const std::exception& error);

}  // namespace zelvo::ingest
