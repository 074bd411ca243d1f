// The toast by the frame clock it is given: full until its last moments,
// then fading frame by frame, and gone three seconds after it was raised.
#include "desktop/widgets/toast.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "../headless_frames.hpp"

namespace zelvo::desktop {
namespace {

using namespace std::chrono_literals;
using testing_support::HeadlessFrames;

TEST_F(HeadlessFrames, TheToastFadesAndIsGoneAfterThreeSeconds) {
  frame(start);
  app.toast.text = "Report exported";
  app.toast.since = start;
  const auto shown = frame(start + 1s);
  EXPECT_TRUE(app.toast.text.has_value());
  EXPECT_EQ(shown.frame_due, start + 2600ms);          // one frame when the fading starts
  EXPECT_TRUE(frame(start + 2700ms).frame_requested);  // then every frame while it fades
  frame(start + 3s);
  EXPECT_FALSE(app.toast.text.has_value());
}

struct OpacityCase {
  std::chrono::milliseconds age;
  std::optional<int> opacity;
};

class ToastOpacity : public ::testing::TestWithParam<OpacityCase> {};

TEST_P(ToastOpacity, Is220UntilTheLastMomentsThenFades) {
  const auto got = toast_opacity(GetParam().age);
  if (!GetParam().opacity) {
    EXPECT_FALSE(got.has_value());
  } else {
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, *GetParam().opacity);
  }
}

INSTANTIATE_TEST_SUITE_P(Ages, ToastOpacity,
                         ::testing::Values(OpacityCase{0ms, 220}, OpacityCase{2600ms, 220},
                                           OpacityCase{2700ms, 165}, OpacityCase{2900ms, 55},
                                           OpacityCase{2999ms, 0}, OpacityCase{3000ms, {}},
                                           OpacityCase{9000ms, {}}));

}  // namespace
}  // namespace zelvo::desktop
