#pragma once
// The update check, its answer and its three result windows.

#include <optional>
#include <string>

#include "desktop/data/update_info.hpp"
#include "desktop/jobs/job_channel.hpp"

namespace zelvo::desktop {

struct UpdateState {
  std::optional<JobReceiver<JobOutcome<UpdateInfo>>> rx;
  std::optional<std::string> message;
  std::optional<std::string> version;
  std::optional<std::string> download_url;
  std::optional<std::string> notes;
  std::optional<std::string> changelog_url;
  bool checking = false;
  bool available_open = false;
  bool no_updates_open = false;
  bool failed_open = false;
};

}  // namespace zelvo::desktop
