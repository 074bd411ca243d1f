#pragma once
// Small drawing pieces the panels and windows share: fonts by role, labels
// with emoji, the spinner, links, text cut to a width, and the status line's
// colour.

#include <imgui.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/frame_context.hpp"
#include "desktop/status_line.hpp"
#include "desktop/theme_palette.hpp"

namespace zelvo::desktop {

// Status texts are drawn in the colour of their outcome.
inline constexpr Rgb kSuccessStatus{229, 66, 28};
inline constexpr Rgb kFailureStatus{220, 66, 66};
Rgb status_colour(const StatusLine& status);

// Draws `status` wrapped to the width, in its colour, then a separator;
// nothing without a status.
void draw_status_line(const std::optional<StatusLine>& status);

// Numbers above this many VirusTotal hits are drawn in the alarm colour.
inline constexpr std::int64_t kVtHitsAlarm = 20;
inline constexpr Rgb kAlarmColour{220, 66, 66};
// Links in the tables.
inline constexpr Rgb kLinkColour{90, 170, 250};

// Draws `text` in the font of its role (the toolkit's font when none is loaded).
enum class TextRole { Body, Strong, Heading, Mono };
ImFont* font_for(const FrameContext& frame, TextRole role);
void text_in(const FrameContext& frame, TextRole role, std::string_view text);

// `text` as the fonts can draw it: emoji above U+FFFF become the glyphs the
// fonts hold for them (stand-ins without fonts).
std::string drawable_label(const FrameContext& frame, std::string_view text);

// Clickable text in the link colour, underlined and with a hand pointer
// while hovered; true in the frame it is clicked.
bool link_text(std::string_view text);

// `text` on one line, at most `max_width` wide, cut with an ellipsis when
// longer.
void text_cut_to_width(std::string_view text, float max_width);

// Opens a striped grid as wide as its columns, whose first row holds
// `headers` in strong text. Returns false when nothing is to be drawn (then
// no EndTable).
bool begin_striped_grid(const FrameContext& frame, const char* id,
                        std::initializer_list<const char*> headers);

// A turning arc `size` points across; asks for the next frame, so it turns.
void spinner(FrameContext& frame, float size);

}  // namespace zelvo::desktop
