// The main of every test suite: the environment's setting overrides, then
// the tests.
#include <gtest/gtest.h>

#include "seams/environment_overrides.hpp"

int main(int argc, char** argv) {
  zelvo::test::install_environment_overrides();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
