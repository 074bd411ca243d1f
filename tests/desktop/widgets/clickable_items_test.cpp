// The record of the console's clickable controls is kept only while a
// setting override is installed: the programs a user runs record nothing.
#include "desktop/widgets/clickable_items.hpp"

#include <gtest/gtest.h>

#include "../headless_frames.hpp"
#include "common/core/setting_override.hpp"
#include "seams/environment_overrides.hpp"

namespace zelvo::desktop {
namespace {

using testing_support::HeadlessFrames;

// Removes the test suite's override source for its lifetime.
class WithoutOverrides {
 public:
  WithoutOverrides() { install_setting_override(nullptr); }
  ~WithoutOverrides() { test::install_environment_overrides(); }
  WithoutOverrides(const WithoutOverrides&) = delete;
  WithoutOverrides& operator=(const WithoutOverrides&) = delete;
};

TEST_F(HeadlessFrames, ControlsAreRecordedOnlyWhileAnOverrideIsInstalled) {
  frame(start);
  ASSERT_TRUE(find_item("about").has_value());
  forget_items();
  {
    WithoutOverrides shipped;
    next_frame();
    EXPECT_FALSE(find_item("about").has_value());
    EXPECT_FALSE(find_item("ingest").has_value());
  }
  next_frame();
  EXPECT_TRUE(find_item("about").has_value());
}

}  // namespace
}  // namespace zelvo::desktop
