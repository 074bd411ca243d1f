#pragma once
// Answers of one read connection, kept while the rows they were made of are
// unchanged.
//
//   const db::ReadTransaction snapshot(conn);
//   const auto state = keys.read(conn);   // see snapshot_key.hpp
//   HttpBody body = lease.memo().answer(state ? &state->answers : nullptr, key, [&] {
//     return MemoAnswer{.body = compute(), .keep = nothing_was_reported};
//   });
//
// An answer kept here is a function of the request (its key) and of the
// rows of the snapshot it was computed in, whose key (`state`) is read in
// that snapshot's own read transaction, the answer computed in the same
// one. An answer is served again only to a request whose snapshot has the
// same key; every kept answer is dropped when a request comes with another.
// Without a key (a file that cannot tell its state) nothing is kept. At most
// the memo's bytes of answers are kept (the memory they hold); past that all
// are dropped. An answer is one immutable text, shared by the memo and
// whoever it was handed to, so keeping and sending it copies nothing, and a
// text handed out stays whole after the memo drops it. Used by one lease at
// a time, like its connection.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "common/http_front/http_front.hpp"

namespace zelvo::publish::detail {

// A computed answer, and whether it may be served again unchanged (false,
// for example, when computing it reported a skip that must be reported on
// every request).
struct MemoAnswer {
  http_front::HttpBody body;
  bool keep = true;
};

class PageMemo {
 public:
  // Keeps at most `max_bytes` of answers.
  explicit PageMemo(std::size_t max_bytes) : max_bytes_(max_bytes) {}

  // The answer kept for `key` in the snapshot keyed `state`, else
  // `compute()`'s (kept when it allows and `state` is given).
  http_front::HttpBody answer(const std::string* state, const std::string& key,
                              const std::function<MemoAnswer()>& compute);

 private:
  void forget();

  std::size_t max_bytes_;
  std::string state_;  // the snapshot the kept answers are of
  std::size_t bytes_ = 0;
  std::unordered_map<std::string, http_front::HttpBody> answers_;
};

}  // namespace zelvo::publish::detail
