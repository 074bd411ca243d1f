/*
 * The real Pause, which sleeps the calling thread for the given duration.
 */
#include "common/core/pause.hpp"

#include <thread>

namespace zelvo {

void pause_for_real(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace zelvo
