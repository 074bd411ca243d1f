#include "common/platform/open_file_limit.hpp"

#include <sys/resource.h>

#include <algorithm>

namespace zelvo::platform {
namespace {

// Beyond this a server's per-descriptor tables cost more than the clients
// could bring.
constexpr rlim_t kHighest = 1 << 20;

}  // namespace

std::size_t raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return kHighest;
  const rlim_t wanted = std::min(limit.rlim_max, kHighest);
  if (limit.rlim_cur < wanted) {
    rlimit raised = limit;
    raised.rlim_cur = wanted;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return static_cast<std::size_t>(std::min(limit.rlim_cur, kHighest));
}

}  // namespace zelvo::platform
