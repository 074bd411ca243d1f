#pragma once
// Answers of one read connection, kept while the database is unchanged.
//
//   std::string body = lease.memo().answer(*lease, key, [&] {
//     return MemoAnswer{.body = compute(), .keep = nothing_was_reported};
//   });
//
// An answer kept here is a function of the request (its key) and of the
// database's content. The stamp of what was committed to the file (see
// db::committed_state_stamp) moves whenever a connection, of this process or
// of another, commits to it, and only then (SQLite's data version moves on
// every read of a connection whose write-ahead index is opened read-only);
// every kept answer is dropped when it moves. The stamp is read before an
// answer is computed, so an answer computed over a commit made meanwhile is
// kept under the older stamp and dropped on the next request. At most the
// memo's bytes of answers are kept; past that all are dropped. Used by one
// lease at a time, like its connection.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "common/db/statement_cache.hpp"

namespace zelvo::publish::detail {

// A computed answer, and whether it may be served again unchanged (false,
// for example, when computing it reported a skip that must be reported on
// every request).
struct MemoAnswer {
  std::string body;
  bool keep = true;
};

class PageMemo {
 public:
  // Keeps at most `max_bytes` of answers.
  explicit PageMemo(std::size_t max_bytes) : max_bytes_(max_bytes) {}

  // The answer kept for `key` while `conn`'s database is unchanged, else
  // `compute()`'s (kept when it allows). Database errors are thrown.
  std::string answer(db::CachedConnection& conn, const std::string& key,
                     const std::function<MemoAnswer()>& compute);

 private:
  std::size_t max_bytes_;
  std::string version_;
  bool answered_ = false;  // whether `version_` was read
  std::size_t bytes_ = 0;
  std::unordered_map<std::string, std::string> answers_;
};

}  // namespace zelvo::publish::detail
