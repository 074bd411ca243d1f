#include "publish/taxii_server/detail/page_memo.hpp"

namespace zelvo::publish::detail {

void PageMemo::forget() {
  answers_.clear();
  bytes_ = 0;
}

std::string PageMemo::answer(const std::string* state, const std::string& key,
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
  if (computed.keep) {
    if (bytes_ + computed.body.size() > max_bytes_) forget();
    if (computed.body.size() <= max_bytes_) {
      bytes_ += computed.body.size();
      answers_.insert_or_assign(key, computed.body);
    }
  }
  return std::move(computed.body);
}

}  // namespace zelvo::publish::detail
