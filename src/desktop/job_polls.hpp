#pragma once
// The GUI thread's side of the seven background jobs: one poll per job, run
// once per frame at its place in the frame update. Each poll takes at most
// one message without waiting; after a message, or after the channel closed
// without one (the worker ended abnormally), it applies the outcome, clears
// the job's running flag and drops the receiver. Each returns what it found.

#include <optional>
#include <utility>

#include "common/time/time_text.hpp"
#include "desktop/console_app.hpp"

namespace zelvo::desktop {

enum class PollResult { Idle, Nothing, Message, Closed };

// The texts that stand for a worker that ended without sending.
inline constexpr const char* kUpdateCheckFailed = "Update check failed";
inline constexpr const char* kIngestDisconnected = "Ingest worker disconnected";
inline constexpr const char* kEnrichDisconnected = "Enrich worker disconnected";
inline constexpr const char* kWeeklyDisconnected = "Weekly worker disconnected";
inline constexpr const char* kStatsDisconnected = "Stats worker disconnected";
inline constexpr const char* kTechniquesDisconnected = "MITRE worker disconnected";
inline constexpr const char* kSummaryDisconnected = "Summary worker disconnected";

// The pattern every poll follows: Idle without a receiver, Nothing while the
// worker runs; otherwise the receiver is dropped and `on_message` (with the
// message) or `on_closed` runs.
template <class Message, class OnMessage, class OnClosed>
PollResult poll_job(std::optional<JobReceiver<Message>>& rx, OnMessage&& on_message,
                    OnClosed&& on_closed) {
  if (!rx) return PollResult::Idle;
  auto got = rx->try_receive();
  using Kind = typename Received<Message>::Kind;
  if (got.kind == Kind::Nothing) return PollResult::Nothing;
  rx.reset();
  if (got.kind == Kind::Message) {
    on_message(std::move(*got.message));
    return PollResult::Message;
  }
  on_closed();
  return PollResult::Closed;
}

// Update check: an answer opens "Update Available" or "No Updates", a failure
// or a closed channel "Update Check Failed".
PollResult poll_update_check(ConsoleApp& app);
// Ingestion: success reloads both tables and shows its text; failure shows
// "Ingest failed: {}".
PollResult poll_ingest(ConsoleApp& app, UtcTime now);
// Enrichment: the outcome is recorded; success reloads the IOC table and
// shows its text, failure shows "Enrich failed: {}".
PollResult poll_enrich(ConsoleApp& app);
PollResult poll_weekly(ConsoleApp& app);
PollResult poll_stats(ConsoleApp& app);
PollResult poll_techniques(ConsoleApp& app);
PollResult poll_summary(ConsoleApp& app);

}  // namespace zelvo::desktop
