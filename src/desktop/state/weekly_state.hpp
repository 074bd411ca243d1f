#pragma once
// The weekly report window and its job.

#include <optional>
#include <string>

#include "desktop/jobs/job_poll.hpp"

namespace zelvo::desktop {

struct WeeklyState {
  TextReceiver rx;
  std::string markdown;
  std::optional<std::string> error;
  bool open = false;
  bool busy = false;
};

}  // namespace zelvo::desktop
