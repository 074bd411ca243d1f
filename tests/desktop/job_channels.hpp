#pragma once
// Job outcomes as the tests hand them to the console: receivers that deliver
// one message or read closed (a worker that ended without sending), the
// error text of an outcome, and a console over a fresh database whose polls
// take them.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "console_database.hpp"
#include "desktop/jobs/job_channel.hpp"
#include "desktop/state/console_app.hpp"

namespace zelvo::desktop::testing_support {

// A receiver whose worker ended without sending.
template <class Message>
std::optional<JobReceiver<Message>> disconnected() {
  auto [tx, rx] = make_job_channel<Message>();
  { auto gone = std::move(tx); }
  return std::move(rx);
}

// A receiver whose worker sent `message`.
template <class Message>
std::optional<JobReceiver<Message>> delivering(Message message) {
  auto [tx, rx] = make_job_channel<Message>();
  std::move(tx).send(std::move(message));
  return std::move(rx);
}

// The error text of an outcome; a success reads as such, so a comparison
// with the expected error shows what came instead.
template <class T>
std::string error_of(const JobOutcome<T>& outcome) {
  if (const auto* error = std::get_if<JobError>(&outcome)) return error->text;
  return "(no error)";
}

inline std::string error_of(const TextOutcome& outcome) {
  if (const auto* error = std::get_if<JobError>(&outcome)) return error->text;
  return "(success: " + std::get<std::string>(outcome) + ")";
}

// A console over a fresh database, for the polls.
class JobPollsTest : public ::testing::Test {
 protected:
  ConsoleDatabase base;
  ConsoleApp app{db::CachedConnection(db::Connection::open(base.path())), base.path()};
};

}  // namespace zelvo::desktop::testing_support
