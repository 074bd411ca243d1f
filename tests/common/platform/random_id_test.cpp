// Random version 4 UUIDs: their form, no repeats across threads, and a forked
// child that never repeats what its parent draws next.

#include "common/platform/random_id.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zelvo::platform {
namespace {

TEST(RandomUuid, HasTheVersion4FormAndNeverRepeats) {
  std::set<std::string> ids;
  std::mutex mutex;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        const std::string id = random_uuid_v4();
        const std::lock_guard lock(mutex);
        ids.insert(id);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(ids.size(), 2000u);
  for (const std::string& id : ids) {
    ASSERT_THAT(id, ::testing::MatchesRegex(
                        "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
  }
}

TEST(RandomUuid, AForkedChildDrawsItsOwn) {
  random_uuid_v4();  // the parent holds drawn bytes it has not used yet
  std::array<int, 2> pipe_ends{};
  ASSERT_EQ(::pipe(pipe_ends.data()), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string id = random_uuid_v4();
    const ssize_t written = ::write(pipe_ends[1], id.data(), id.size());
    ::_exit(written == static_cast<ssize_t>(id.size()) ? 0 : 1);
  }
  ::close(pipe_ends[1]);
  std::array<char, 36> from_child{};
  const ssize_t read = ::read(pipe_ends[0], from_child.data(), from_child.size());
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_EQ(read, 36);
  EXPECT_NE(std::string(from_child.data(), from_child.size()), random_uuid_v4());
}

}  // namespace
}  // namespace zelvo::platform
