#pragma once
// The toast: a short text in a dark box at the centre of the window that
// fades out and is gone 3 seconds after it was set.

#include <chrono>
#include <cstdint>
#include <optional>

#include "desktop/state/console_app.hpp"
#include "desktop/state/frame_context.hpp"

namespace zelvo::desktop {

inline constexpr std::chrono::seconds kToastLifetime{3};
inline constexpr std::chrono::milliseconds kToastFade{400};

// The box's opacity (0-255) at `age`: 220 until the last 0.4 seconds, then
// falling in proportion to the time left (cut to a whole number); nothing
// once the age reaches 3 seconds.
std::optional<std::uint8_t> toast_opacity(std::chrono::nanoseconds age);

// Shows `toast.text` as its age allows, clears it once it is 3 seconds old,
// and asks for the frames that show its fading and its end.
void draw_toast(ConsoleApp& app, FrameContext& frame);

}  // namespace zelvo::desktop
