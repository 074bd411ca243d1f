/*
 * Keeps only the first error under a mutex, while the atomic flag lets every task poll happened()
 * without taking the lock.
 */
#include "ingest/feed_run/store_failure.hpp"

namespace zelvo::ingest {

void StoreFailure::record(std::exception_ptr error) {
  const std::lock_guard lock(mutex_);
  if (first_) return;
  first_ = std::move(error);
  happened_.store(true);
}

std::exception_ptr StoreFailure::first() const {
  const std::lock_guard lock(mutex_);
  return first_;
}

}  // namespace zelvo::ingest
