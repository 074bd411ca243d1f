/*
 * Counts feed reads and failures under one mutex. failure_reason groups failures by the kind of
 * the first http::Error in the exception's nested chain, so many different errors share a few
 * short keys.
 */
#include "ingest/feed_run/feed_reads.hpp"

#include <fmt/format.h>

#include <numeric>

#include "common/http/http_client.hpp"

namespace zelvo::ingest {
namespace {

std::string_view kind_reason(http::ErrorKind kind) {
  switch (kind) {
    case http::ErrorKind::timed_out:
      return "timed out";
    case http::ErrorKind::resolve:
      return "could not resolve host";
    case http::ErrorKind::connect:
      return "connection failed";
    case http::ErrorKind::tls:
      return "TLS failure";
    case http::ErrorKind::too_many_redirects:
      return "too many redirects";
    case http::ErrorKind::protocol_refused:
      return "protocol refused";
    case http::ErrorKind::body_too_large:
      return "body too large";
    case http::ErrorKind::invalid_request:
      return "invalid URL";
    case http::ErrorKind::http_status:
      return "bad status";
    case http::ErrorKind::transfer:
      return "request failed";
  }
  // Reached only when `kind` holds a value outside the listed enumerators; it gives the same text
  // as transfer.
  return "request failed";
}

// The first HTTP error of the chain that starts at `error`.
const http::Error* http_error_in(const std::exception& error) {
  // The outer exception is checked first, then its nested cause recursively; a runtime_error
  // nesting an http::Error yields the inner one.
  if (const auto* http_error = dynamic_cast<const http::Error*>(&error)) return http_error;
  try {
    // When `error` nests nothing, this does nothing and nullptr follows; a nested cause that is
    // not a std::exception also ends in nullptr.
    std::rethrow_if_nested(error);
  } catch (const std::exception& cause) {
    return http_error_in(cause);
  } catch (...) {
  }
  return nullptr;
}

}  // namespace

std::string failure_reason(const std::exception& error) {
  const http::Error* http_error = http_error_in(error);
  return std::string(http_error ? kind_reason(http_error->kind()) : "not a readable feed");
}

void FeedReads::read() {
  const std::lock_guard lock(mutex_);
  ++read_;
}

void FeedReads::failed(const std::exception& error) {
  // The reason is worked out before the lock is taken, so walking the chain does not hold other
  // tasks.
  const std::string reason = failure_reason(error);
  const std::lock_guard lock(mutex_);
  ++failures_[reason];
}

std::size_t FeedReads::read_count() const {
  const std::lock_guard lock(mutex_);
  return read_;
}

std::size_t FeedReads::failed_count() const {
  const std::lock_guard lock(mutex_);
  // The total across every reason.
  return std::accumulate(failures_.begin(), failures_.end(), std::size_t{0},
                         [](std::size_t sum, const auto& failure) { return sum + failure.second; });
}

// The two counts are read under separate locks, so they are not one snapshot; with no feed tried
// at all the result is false.
bool FeedReads::none_read() const { return read_count() == 0 && failed_count() > 0; }

std::string FeedReads::reasons() const {
  const std::lock_guard lock(mutex_);
  std::string text;
  for (const auto& [reason, count] : failures_) {
    // Map order is name order; one reason {"bad status": 3} gives "bad status 3", and there is no
    // separator before the first entry.
    text += fmt::format("{}{} {}", text.empty() ? "" : ", ", reason, count);
  }
  return text;
}

}  // namespace zelvo::ingest
