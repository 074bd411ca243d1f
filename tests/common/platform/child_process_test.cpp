// The platform's child processes and desktop opener (the test support's own
// runner is built on the same code and checked in test_support_test.cpp).
#include "common/platform/child_process.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

#include "common/platform/executable_path.hpp"
#include "common/platform/shell_open.hpp"

namespace zelvo::platform {
namespace {

using ::testing::HasSubstr;

TEST(RunChild, InheritsTheEnvironmentWithAddedEntriesAndFindsBareNamesInPath) {
  ::setenv("ZELVO_CHILD_PROBE", "inherited", 1);
  const auto done =
      run_child({.program = "sh",
                 .args = {"-c", "echo \"$ZELVO_CHILD_PROBE $ZELVO_ADDED\"; pwd; exit 4"},
                 .work_dir = "/",
                 .added_env = {{"ZELVO_ADDED", "added"}, {"ZELVO_CHILD_PROBE", "over"}},
                 .no_window = true});
  ::unsetenv("ZELVO_CHILD_PROBE");
  EXPECT_EQ(done.status, 4);
  EXPECT_EQ(done.out, "over added\n/\n");
  EXPECT_FALSE(done.timed_out);
}

TEST(RunChild, AMissingProgramOrWorkingFolderIsAStartError) {
  try {
    run_child({.program = "zelvo-no-such-program"});
    FAIL() << "the start must fail";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    EXPECT_THAT(error.what(), HasSubstr("zelvo-no-such-program"));
  }
  EXPECT_THROW(run_child({.program = "/bin/sh", .work_dir = "/no/such/folder"}), std::system_error);
}

// A child that computes forever ends at its CPU time; one that asks for more
// memory than its budget fails to get it; without limits both would run on.
TEST(RunChild, LimitsOfCpuTimeAndMemoryEndTheChild) {
  const auto spinning = run_child({.program = "sh",
                                   .args = {"-c", "while :; do :; done"},
                                   .limits = {.cpu_time = std::chrono::seconds(1)}});
  EXPECT_EQ(spinning.status, 128 + SIGXCPU);
  EXPECT_FALSE(spinning.timed_out);

  const std::vector<std::string> hungry = {
      "-c", "x=$(head -c 40000000 /dev/zero | tr '\\0' a); echo ${#x}"};
  const auto unlimited = run_child({.program = "sh", .args = hungry});
  EXPECT_EQ(unlimited.status, 0) << unlimited.err;
  EXPECT_EQ(unlimited.out, "40000000\n");
  const auto limited = run_child(
      {.program = "sh", .args = hungry, .limits = {.address_space_bytes = std::size_t{24} << 20}});
  EXPECT_NE(limited.status, 0);
  EXPECT_EQ(limited.out, "");
}

TEST(ProgramFileName, CarriesNoSuffixHere) { EXPECT_EQ(program_file_name("zelvo-ti"), "zelvo-ti"); }

TEST(OpenWithDesktop, StartsTheOpenerWithTheTargetAsItsOnlyArgument) {
  const auto marker = std::filesystem::temp_directory_path() / "zelvo-open-probe";
  std::filesystem::remove(marker);
  const auto script = std::filesystem::temp_directory_path() / "zelvo-opener.sh";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << marker.string() << "'\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  open_with_desktop("https://example.com/a b;$(x)", script.string());
  // The opener writes its line at once: an empty or missing file means it
  // has not run yet (the limit only catches one that never runs).
  std::string seen;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (seen.empty() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::ifstream in(marker);
    seen.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_EQ(seen, "1|https://example.com/a b;$(x)");
  std::filesystem::remove(marker);
  std::filesystem::remove(script);
}

// An opener that fails later is told on standard error, with the address
// console-safe: it comes from an article and may hold terminal controls.
TEST(OpenWithDesktop, ALateFailureIsToldConsoleSafe) {
  const auto folder = std::filesystem::temp_directory_path();
  const auto script = folder / ("zelvo-failing-opener-" + std::to_string(::getpid()));
  const auto told = folder / ("zelvo-opener-told-" + std::to_string(::getpid()));
  std::ofstream(script) << "#!/bin/sh\nexit 3\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const int told_fd = ::open(told.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(told_fd, 0);
  const int saved_stderr = ::dup(STDERR_FILENO);
  ::dup2(told_fd, STDERR_FILENO);
  open_with_desktop("https://example.com/\x1b]0;owned\x07", script.string());
  // The reaper writes its one line once the opener has ended.
  std::string seen;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (!seen.ends_with('\n') && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::ifstream in(told);
    seen.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ::dup2(saved_stderr, STDERR_FILENO);
  ::close(saved_stderr);
  ::close(told_fd);
  EXPECT_EQ(seen,
            script.string() + " failed with code 3 for https://example.com/\uFFFD]0;owned\uFFFD\n");
  std::filesystem::remove(told);
  std::filesystem::remove(script);
}

TEST(OpenWithDesktop, AnOpenerThatCannotStartIsAnError) {
  try {
    open_with_desktop("https://example.com/", "zelvo-no-such-opener");
    FAIL() << "the start must fail";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "zelvo-no-such-opener failed: No such file or directory");
  }
}

}  // namespace
}  // namespace zelvo::platform
