/*
 * Applies a text job's outcome through poll_job: a message replaces the text or sets the error,
 * and busy is cleared whether a message came or the channel closed.
 */
#include "desktop/jobs/job_poll.hpp"

namespace zelvo::desktop {

PollResult poll_text_job(TextReceiver& rx, bool& busy, std::string& text,
                         std::optional<std::string>& error, const char* disconnected) {
  return poll_job(
      rx,
      [&](TextOutcome outcome) {
        busy = false;
        if (auto* value = std::get_if<std::string>(&outcome)) {
          text = std::move(*value);
        } else {
          error = std::get<JobError>(std::move(outcome)).text;
        }
      },
      [&] {
        busy = false;
        error = disconnected;
      });
}

}  // namespace zelvo::desktop
