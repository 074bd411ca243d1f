#pragma once
// The ATT&CK techniques window and its job.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/jobs/job_channel.hpp"

namespace zelvo::desktop {

struct TechniquesState {
  std::optional<std::int64_t> item_id;
  std::optional<JobReceiver<JobOutcome<std::vector<std::string>>>> rx;
  std::vector<std::string> list;
  std::optional<std::string> error;
  bool open = false;
  bool busy = false;
};

}  // namespace zelvo::desktop
