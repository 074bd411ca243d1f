#pragma once
// The GUI thread's side of a background job: its poll, run once per frame at
// its place in the frame update. A poll takes at most one message without
// waiting; after a message, or after the channel closed without one (the
// worker ended abnormally), it applies the outcome, clears the job's running
// flag and drops the receiver. Each poll returns what it found. Every
// feature's poll follows `poll_job`; the jobs whose outcome is one text use
// `poll_text_job`.

#include <optional>
#include <string>
#include <utility>

#include "desktop/jobs/job_channel.hpp"

namespace zelvo::desktop {

enum class PollResult { Idle, Nothing, Message, Closed };

// The receiver of a job whose outcome is a text, while one runs.
using TextReceiver = std::optional<JobReceiver<TextOutcome>>;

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

// The jobs whose success replaces `text` and whose failure sets `error`; a
// closed channel sets `error` to `disconnected`. Clears `busy` either way.
PollResult poll_text_job(TextReceiver& rx, bool& busy, std::string& text,
                         std::optional<std::string>& error, const char* disconnected);

}  // namespace zelvo::desktop
