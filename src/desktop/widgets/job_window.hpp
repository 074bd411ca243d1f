#pragma once
// The frame the job windows share (item summary, techniques, statistics): a
// resizable, non-collapsible window with a close box, its contents, and a
// separator with a "Close" button at the bottom. A window first opens clear
// of the toolbar, the status line and the items table's buttons (see
// place_job_window), and is never made so low that its text area of
// `min_text_rows` pushes the "Close" button out of sight, unless the room is
// lower. The close box and the button both clear the open flag; the button
// does so once the window has been drawn. Controls are recorded for clicks under "{key}:close" (and
// the keys the contents choose).
//
//   draw_job_window({"Item Summary", "summary_window", 700, 420, 18}, frame, app.summary.open,
//                   [&] { ...contents... });

#include <imgui.h>

#include <optional>
#include <string_view>
#include <utility>

#include "desktop/look/theme_palette.hpp"
#include "desktop/state/frame_context.hpp"

namespace zelvo::desktop {

struct JobWindow {
  const char* title;
  std::string_view key;
  float width;  // default size, in points
  float height;
  int min_text_rows = 0;
  // Which of the job windows it is: each opens at its own place, so that one
  // opened later never lies exactly over an earlier one and its "Close".
  int slot = 0;
};

// Places the next window of `size` (its default) for job window `slot`
// within the room below the toolbar and the status line and left of every
// row button of the items table ("Copy" included) when the frame drew them,
// narrowed and lowered to fit (its contents then scroll): from the room's bottom-left
// beside the row buttons, else from its bottom-right; each slot a step up
// and inwards of the one before, as far as the room allows.
void place_job_window(const FrameContext& frame, ImVec2 size, int slot);
// The height of that room.
float job_window_room_height(const FrameContext& frame);

// Begins the window; false when the toolkit draws nothing of it this frame
// (then no end_job_window).
// The window opens where place_job_window puts it.
bool begin_job_window(const JobWindow& window, const FrameContext& frame, bool& open);
// The separator, the "Close" button and the window's end; clears `open` when
// the button was clicked.
void end_job_window(const JobWindow& window, bool& open);

template <class Contents>
void draw_job_window(const JobWindow& window, const FrameContext& frame, bool& open,
                     Contents&& contents) {
  if (!open) return;
  if (begin_job_window(window, frame, open)) {
    std::forward<Contents>(contents)();
    end_job_window(window, open);
  } else {
    ImGui::End();
  }
}

// A running job's line: `label` (in `colour` when one is given), then a
// spinner.
void busy_line(FrameContext& frame, std::string_view label,
               std::optional<Rgb> colour = std::nullopt);

// `text` in `colour`, wrapped at the window's width.
void wrapped_text_in(Rgb colour, std::string_view text);

// A button recorded for clicks under `key`; true when clicked this frame.
bool keyed_button(const char* label, std::string_view key);

// "Regenerate", recorded under `key`; true when clicked this frame. On a
// read-only database (`read_only_effect` set) the job can only read what is
// stored again: the pointer over the button shows `read_only_effect`, which
// says so.
bool regenerate_button(std::string_view key, const char* read_only_effect);
// On a read-only database, `read_only_effect` in `colour` (recorded under
// `key`), so the window says what Regenerate does there without a pointer
// over the button; nothing otherwise.
void read_only_regenerate_note(std::string_view key, const char* read_only_effect, Rgb colour);

}  // namespace zelvo::desktop
