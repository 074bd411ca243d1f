#include "common/core/environment.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

namespace zelvo {
namespace {

using ::testing::Contains;
using ::testing::Not;

// What a child inherits is the environment as it is at the call, an empty
// value and an "=" inside a value included.
TEST(ProcessEnvironment, ListsEachVariableAsItIsNow) {
  ::setenv("ZELVO_ENV_TEST_A", "a=b", 1);
  ::setenv("ZELVO_ENV_TEST_EMPTY", "", 1);
  EXPECT_THAT(process_env_entries(), Contains("ZELVO_ENV_TEST_A=a=b"));
  EXPECT_THAT(process_env_entries(), Contains("ZELVO_ENV_TEST_EMPTY="));
  EXPECT_EQ(process_env("ZELVO_ENV_TEST_EMPTY"), "");
  ::unsetenv("ZELVO_ENV_TEST_A");
  ::unsetenv("ZELVO_ENV_TEST_EMPTY");
  EXPECT_THAT(process_env_entries(), Not(Contains("ZELVO_ENV_TEST_A=a=b")));
  EXPECT_EQ(process_env("ZELVO_ENV_TEST_A"), std::nullopt);
}

}  // namespace
}  // namespace zelvo
