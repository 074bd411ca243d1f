#pragma once
// The item summary window and its job.

#include <cstdint>
#include <optional>
#include <string>

#include "desktop/jobs/job_poll.hpp"

namespace zelvo::desktop {

struct SummaryState {
  std::optional<std::int64_t> item_id;
  TextReceiver rx;
  std::string text;
  std::optional<std::string> error;
  bool open = false;
  bool busy = false;
  // The item of the job that runs now (its outcome is for that item).
  std::optional<std::int64_t> job_item;
};

}  // namespace zelvo::desktop
