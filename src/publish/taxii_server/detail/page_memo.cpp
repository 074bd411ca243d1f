/*
 * Serves an answer kept for the same snapshot key, or computes it and keeps it within the byte
 * bound, dropping every kept answer when the key changes.
 */
#include "publish/taxii_server/detail/page_memo.hpp"

namespace zelvo::publish::detail {

void PageMemo::forget() {
  answers_.clear();
  bytes_ = 0;
}

http_front::HttpBody PageMemo::answer(const std::string* state, const std::string& key,
                                      const std::function<MemoAnswer()>& compute) {
  if (!state) {
    forget();
    return compute().body;
  }
  if (*state != state_) {
    forget();
    state_ = *state;
  } else if (const auto kept = answers_.find(key); kept != answers_.end()) {
    return kept->second;
  }
  MemoAnswer computed = compute();
  const std::size_t held = computed.body.held_bytes();
  if (computed.keep) {
    // Past the bound all answers go: with 100 bytes allowed, 80 held and 30 new, the memo is
    // emptied and keeps only the new one.
    if (bytes_ + held > max_bytes_) forget();
    if (held <= max_bytes_) {
      bytes_ += held;
      answers_.insert_or_assign(key, computed.body);
    }
  }
  return std::move(computed.body);
}

}  // namespace zelvo::publish::detail
