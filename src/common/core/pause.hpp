#pragma once
// Waiting a while. Code that waits takes a Pause, so that tests can pass one
// that records the waits instead of sleeping.

#include <chrono>
#include <functional>

namespace zelvo {

// Waits the given time.
using Pause = std::function<void(std::chrono::milliseconds)>;

// Blocks the calling thread for the given time.
void pause_for_real(std::chrono::milliseconds duration);

}  // namespace zelvo
