#pragma once
// How many descriptors the process may hold open. A server that holds one
// descriptor per client raises its soft limit (often 1,024) toward the hard
// one the system allows it, and sizes its caps by what it got.

#include <cstddef>

namespace zelvo::platform {

// Raises the soft limit on open descriptors to the hard limit (capped at
// 1,048,576) when it is lower, and returns the soft limit in force
// afterwards. Where the system has no such limit, a large constant.
std::size_t raise_open_file_limit();

}  // namespace zelvo::platform
