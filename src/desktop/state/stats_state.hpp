#pragma once
// The statistics window, its settings and its job.

#include <cstdint>
#include <optional>
#include <string>

#include "desktop/jobs/job_poll.hpp"

namespace zelvo::desktop {

struct StatsState {
  TextReceiver rx;
  std::string text;
  std::optional<std::string> error;
  std::uint32_t days = 14;
  bool include_junk = false;
  bool open = false;
  bool busy = false;
};

}  // namespace zelvo::desktop
