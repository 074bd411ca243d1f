/*
 * Buffers live in a Pool shared by AnswerBuffers and by every body it hands out, so a body's
 * deleter can still return its buffer after AnswerBuffers is gone. take pops the most recently
 * returned buffer, and share wraps the text in a shared_ptr whose deleter clears it and offers it
 * back.
 */
#include "publish/taxii_server/detail/answer_buffers.hpp"

#include <mutex>
#include <utility>
#include <vector>

namespace zelvo::publish::detail {

struct AnswerBuffers::Pool {
  std::size_t max_kept = 0;
  std::size_t max_bytes = 0;
  std::mutex mutex;
  std::vector<std::string> kept;

  void give_back(std::string text) {
    // An oversized buffer is freed here, before the lock is taken.
    if (text.capacity() > max_bytes) return;
    text.clear();
    std::string dropped;  // freed after the lock is let go
    const std::lock_guard lock(mutex);
    if (kept.size() < max_kept) {
      kept.push_back(std::move(text));
    } else {
      dropped = std::move(text);
    }
  }
};

AnswerBuffers::AnswerBuffers(std::size_t max_kept, std::size_t max_bytes)
    : pool_(std::make_shared<Pool>()) {
  pool_->max_kept = max_kept;
  pool_->max_bytes = max_bytes;
}

std::string AnswerBuffers::take() {
  const std::lock_guard lock(pool_->mutex);
  if (pool_->kept.empty()) return {};
  std::string text = std::move(pool_->kept.back());
  pool_->kept.pop_back();
  return text;
}

http_front::HttpBody AnswerBuffers::share(std::string text) {
  auto* owned = new std::string(std::move(text));
  return std::shared_ptr<const std::string>(owned, [pool = pool_](const std::string* done) {
    // The unique_ptr frees the heap string object itself once its contents have moved into the
    // pool.
    std::unique_ptr<std::string> text(const_cast<std::string*>(done));
    pool->give_back(std::move(*text));
  });
}

}  // namespace zelvo::publish::detail
