#pragma once
// The ingestion of yesterday's entries and the enrichment of the
// indicators, each a job under its busy overlay.

#include <optional>
#include <string>

#include "desktop/jobs/job_poll.hpp"

namespace zelvo::desktop {

struct IngestState {
  TextReceiver rx;
  std::optional<std::string> error;
  bool busy = false;
  bool overlay = false;
};

struct EnrichState {
  TextReceiver rx;
  std::optional<TextOutcome> last_outcome;
  bool busy = false;
  bool overlay = false;
};

}  // namespace zelvo::desktop
