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
#include <vector>

#include "desktop/look/theme_palette.hpp"
#include "desktop/state/frame_context.hpp"
#include "desktop/state/status_line.hpp"

namespace zelvo::desktop {

// Status texts are drawn in the colour of their outcome: a green and a red
// that read on the dark backgrounds of all six themes.
inline constexpr Rgb kSuccessStatus{90, 220, 120};
inline constexpr Rgb kFailureStatus{255, 110, 110};
Rgb status_colour(const StatusLine& status);

// Lines a status line takes, however long its text: a longer text is cut,
// and the whole of it shows in a tooltip over the line or its "details"
// button, so what lies below never moves with the text's length.
inline constexpr int kStatusLines = 2;
// Draws `status` wrapped to the width, in its colour, in kStatusLines lines,
// then a separator; without a status the lines stay, empty. Records where the
// line ends below in `frame` (job windows open beneath it) and its rectangle
// under "status_line". True when its "details" button was clicked in this
// frame.
bool draw_status_line(FrameContext& frame, const std::optional<StatusLine>& status);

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

// `text` on one line, at most `max_width` wide, cut with an ellipsis when
// longer.
void text_cut_to_width(std::string_view text, float max_width);

// Clickable text in the link colour, cut with an ellipsis at `max_width`,
// underlined and with a hand pointer while hovered; true in the frame it is
// clicked.
bool link_text_cut(std::string_view text, float max_width);

// A column of a striped grid: its header, and either a fixed width in points
// (0: as wide as its widest cell) or a share of the width the fixed columns
// leave.
struct GridColumn {
  const char* header;
  float width = 0.0f;
  bool stretch = false;
};

// Opens a striped grid as wide as the space it is drawn in, whose first row
// holds the headers in strong text. Returns false when nothing is to be drawn
// (then no EndTable).
bool begin_striped_grid(const FrameContext& frame, const char* id,
                        std::initializer_list<GridColumn> columns);

// The text colour that reads on every one of `fills` (a widget's fill over
// each ground it may lie on): `preferred` when it does (contrast of 4.5:1 or
// more on all), else black or white, whichever reads worse on none of them.
// The widgets colour their text by it.
ImVec4 readable_text_on(const std::vector<ImVec4>& fills, const ImVec4& preferred);
// The contrast ratio of two opaque colours, 1 to 21.
double contrast_ratio(const ImVec4& a, const ImVec4& b);
// `over` (with its alpha) painted on the opaque `under`.
ImVec4 composited(const ImVec4& over, const ImVec4& under);

// The toolkit's buttons, menu items and table headers with text that reads
// on the fill they paint in the state they are drawn in (at rest, under the
// pointer, held down, selected, open): the fill is taken from what the widget
// drew, not foretold, so no frame timing can part them. Each returns what
// the toolkit's own widget returns.
enum class ButtonSize { Normal, Small };
bool readable_button(const char* label, ButtonSize size = ButtonSize::Normal);
bool readable_menu_item(const char* label);
bool readable_begin_menu(const char* label);
void readable_table_header(const char* label);
// A selectable label whose text reads on the selection and hover colours of
// the theme in force; true when clicked.
bool selectable_label(const char* label, bool selected, bool fit_to_text);

// Places the next items, `width` points wide together, at the right end of
// the row of the last item when they fit there after it, and otherwise at the
// right end of the row below, so that they never cover it.
void right_aligned_after_last_item(float width);

// A turning arc `size` points across; asks for the next animation step, so
// it turns at a steady pace.
void spinner(FrameContext& frame, float size);

}  // namespace zelvo::desktop
