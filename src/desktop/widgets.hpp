#pragma once
// Small drawing pieces the panels and windows share: fonts by role, the
// spinner, the status line's colour and the frame of a window that the
// frame update shows while a flag is set.

#include <imgui.h>

#include <string_view>

#include "desktop/frame_context.hpp"
#include "desktop/theme_palette.hpp"

namespace zelvo::desktop {

// Status texts: one that begins with "✔" reads as a success.
inline constexpr Rgb kSuccessStatus{229, 66, 28};
inline constexpr Rgb kFailureStatus{220, 66, 66};
Rgb status_colour(std::string_view text);

// Draws `text` in the font of its role (the toolkit's font when none is loaded).
enum class TextRole { Body, Strong, Heading, Mono };
ImFont* font_for(const FrameContext& frame, TextRole role);
void text_in(const FrameContext& frame, TextRole role, std::string_view text);

// A turning arc `size` points across; asks for the next frame, so it turns.
void spinner(FrameContext& frame, float size);

}  // namespace zelvo::desktop
