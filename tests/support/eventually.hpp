#pragma once
// Waiting in a test for something another thread or process brings about:
// the condition is checked every few milliseconds until it holds, and the
// wait gives up only after a limit no healthy run comes near, so a busy
// machine slows a test down but never fails it.

#include <chrono>
#include <thread>

namespace zelvo::test {

inline constexpr auto kEventuallyLimit = std::chrono::minutes(5);

// True once `reached()` holds; false when it never did within the limit.
template <class Condition>
bool eventually(Condition reached) {
  const auto give_up = std::chrono::steady_clock::now() + kEventuallyLimit;
  while (!reached()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace zelvo::test
