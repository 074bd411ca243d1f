/*
 * Maps a host to a two-label key and hands out one shared counting semaphore per key from a
 * mutex-guarded static table.
 */
#include "ingest/fetch/host_limiter.hpp"

#include <mutex>
#include <unordered_map>

namespace zelvo::ingest {

std::string host_limit_key(std::string_view host) {
  const auto last_dot = host.rfind('.');
  if (last_dot == std::string_view::npos) return std::string(host);
  // A leading dot (last_dot 0) skips the backward search, so ".com" is its own key.
  const auto previous_dot = last_dot == 0 ? std::string_view::npos : host.rfind('.', last_dot - 1);
  const auto start = previous_dot == std::string_view::npos ? 0 : previous_dot + 1;
  return std::string(host.substr(start));
}

std::shared_ptr<FetchSemaphore> host_fetch_limiter(std::string_view key,
                                                   std::string_view rate_limited_host) {
  static std::mutex lock;
  static std::unordered_map<std::string, std::shared_ptr<FetchSemaphore>> semaphores;

  const std::lock_guard guard(lock);
  auto found = semaphores.find(std::string(key));
  if (found == semaphores.end()) {
    // Permits are fixed when the entry is created; a later caller passing another
    // rate_limited_host gets the existing count.
    const std::ptrdiff_t permits = key == rate_limited_host ? 1 : 2;
    found = semaphores.emplace(std::string(key), std::make_shared<FetchSemaphore>(permits)).first;
  }
  return found->second;
}

}  // namespace zelvo::ingest
