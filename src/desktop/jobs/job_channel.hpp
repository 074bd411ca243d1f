#pragma once
// The one-message channel between a background job and the GUI thread. The
// worker owns the sending end and sends at most one message; the GUI thread
// owns the receiving end and polls it without waiting. Either end may go
// first: a message sent after the receiver went is dropped, and a sender that
// goes without sending closes the channel, which the receiver then reads as
// "closed".
//
//   auto [tx, rx] = make_job_channel<std::string>();
//   std::move(tx).send("done");          // on the worker
//   auto got = rx.try_receive();         // on the GUI thread, once per frame

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace zelvo::desktop {

// A failed job's text.
struct JobError {
  std::string text;
  friend bool operator==(const JobError&, const JobError&) = default;
};

// A job's one message: its result, or the text of its failure.
template <class Value>
using JobOutcome = std::variant<Value, JobError>;

// Success and failure texts of the jobs that end in a text.
using TextOutcome = JobOutcome<std::string>;

namespace detail_channel {
template <class Message>
struct State {
  std::mutex mutex;
  std::optional<Message> message;
  bool sender_gone = false;
  bool receiver_gone = false;
};
}  // namespace detail_channel

// What one poll of a receiver found.
template <class T>
struct Received {
  enum class Kind { Nothing, Message, Closed };
  Kind kind = Kind::Nothing;
  std::optional<T> message;
};

template <class Message>
class JobSender {
 public:
  explicit JobSender(std::shared_ptr<detail_channel::State<Message>> state)
      : state_(std::move(state)) {}
  JobSender(JobSender&&) noexcept = default;
  JobSender& operator=(JobSender&&) = delete;
  JobSender(const JobSender&) = delete;
  JobSender& operator=(const JobSender&) = delete;
  ~JobSender() { close(); }

  // Sends the one message; false when the receiver is gone (the message is
  // dropped). The sender is spent afterwards.
  bool send(Message message) && {
    if (!state_) return false;
    bool delivered = false;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_gone) {
        state_->message = std::move(message);
        delivered = true;
      }
    }
    close();
    return delivered;
  }

 private:
  void close() {
    if (!state_) return;
    // Moved out first, so the state outlives the lock even when this was its
    // last owner.
    auto state = std::move(state_);
    std::lock_guard lock(state->mutex);
    state->sender_gone = true;
  }

  std::shared_ptr<detail_channel::State<Message>> state_;
};

template <class Message>
class JobReceiver {
 public:
  explicit JobReceiver(std::shared_ptr<detail_channel::State<Message>> state)
      : state_(std::move(state)) {}
  JobReceiver(JobReceiver&& other) noexcept = default;
  JobReceiver& operator=(JobReceiver&& other) noexcept {
    if (this != &other) {
      let_go();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  JobReceiver(const JobReceiver&) = delete;
  JobReceiver& operator=(const JobReceiver&) = delete;
  ~JobReceiver() { let_go(); }

  // Takes the message when one is there; tells "closed" when the sender went
  // without sending; never waits.
  Received<Message> try_receive() {
    std::lock_guard lock(state_->mutex);
    if (state_->message) {
      Received<Message> got{Received<Message>::Kind::Message, std::move(state_->message)};
      state_->message.reset();
      return got;
    }
    if (state_->sender_gone) return {Received<Message>::Kind::Closed, std::nullopt};
    return {};
  }

 private:
  void let_go() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_gone = true;
    state_->message.reset();
  }

  std::shared_ptr<detail_channel::State<Message>> state_;
};

template <class Message>
std::pair<JobSender<Message>, JobReceiver<Message>> make_job_channel() {
  auto state = std::make_shared<detail_channel::State<Message>>();
  return {JobSender<Message>(state), JobReceiver<Message>(state)};
}

}  // namespace zelvo::desktop
