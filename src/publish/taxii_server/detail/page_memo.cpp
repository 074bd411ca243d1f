#include "publish/taxii_server/detail/page_memo.hpp"

namespace zelvo::publish::detail {

std::string PageMemo::answer(db::CachedConnection& conn, const std::string& key,
                             const std::function<MemoAnswer()>& compute) {
  std::string version = db::committed_state_stamp(conn.connection());
  if (!answered_ || version != version_) {
    answers_.clear();
    bytes_ = 0;
    version_ = std::move(version);
    answered_ = true;
  } else if (const auto kept = answers_.find(key); kept != answers_.end()) {
    return kept->second;
  }
  MemoAnswer computed = compute();
  if (computed.keep) {
    if (bytes_ + computed.body.size() > max_bytes_) {
      answers_.clear();
      bytes_ = 0;
    }
    if (computed.body.size() <= max_bytes_) {
      bytes_ += computed.body.size();
      answers_.insert_or_assign(key, computed.body);
    }
  }
  return std::move(computed.body);
}

}  // namespace zelvo::publish::detail
