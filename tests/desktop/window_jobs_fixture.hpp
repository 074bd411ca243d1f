#pragma once
// What the tests of the summary, techniques and statistics runners share: a
// seeded console database with one item, a locator that finds no program, and
// the value or error of an outcome.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console_database.hpp"
#include "desktop/jobs/job_channel.hpp"
#include "stand_in_cli.hpp"

namespace zelvo::desktop {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing_support::ConsoleDatabase;
using testing_support::locator;
using testing_support::StandInCli;
using testing_support::using_cli;
namespace fs = std::filesystem;

// No ZELVO_TI_CLI, and an executable in a folder without the program.
inline CliLocator locating_nothing(const fs::path& folder) {
  return locator({}, folder / "zelvo-ti-ui");
}

template <class Value>
Value value_of(const JobOutcome<Value>& outcome) {
  if (const auto* error = std::get_if<JobError>(&outcome)) {
    ADD_FAILURE() << "job failed: " << error->text;
    return {};
  }
  return std::get<Value>(outcome);
}

template <class Value>
std::string error_of(const JobOutcome<Value>& outcome) {
  if (const auto* error = std::get_if<JobError>(&outcome)) return error->text;
  ADD_FAILURE() << "job succeeded";
  return {};
}

class WindowJobs : public ::testing::Test {
 protected:
  ConsoleDatabase base{"intel.db"};
  std::int64_t item = base.add_item("https://news.example/1", "2025-01-01T00:00:00Z");
  std::string database = fs::canonical(base.path()).string();

  void store_summary(std::optional<std::string> summary) {
    base.db().connection().prepare("UPDATE items SET summary = ?1").bind_all(summary).run();
  }
};

}  // namespace zelvo::desktop
