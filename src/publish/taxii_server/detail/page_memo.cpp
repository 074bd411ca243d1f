#include "publish/taxii_server/detail/page_memo.hpp"

namespace zelvo::publish::detail {

std::int64_t data_version(db::CachedConnection& conn) {
  db::CachedStatement version = conn.prepare_cached("PRAGMA data_version");
  version->step();
  return version->column_int64(0);
}

std::string PageMemo::answer(db::CachedConnection& conn, const std::string& key,
                             const std::function<MemoAnswer()>& compute) {
  const std::int64_t version = data_version(conn);
  if (version != version_) {
    answers_.clear();
    bytes_ = 0;
    version_ = version;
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
