// Linked into every benchmark program: see smoke_run.hpp.

#include "support/smoke_run.hpp"

#include <cstdlib>
#include <string_view>

namespace zelvo::bench {

bool smoke_run() {
  static const bool smoke = [] {
    const char* value = std::getenv("ZELVO_BENCH_SMOKE");
    return value != nullptr && std::string_view(value) != "" && std::string_view(value) != "0";
  }();
  return smoke;
}

}  // namespace zelvo::bench
