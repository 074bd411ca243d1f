#pragma once
// The native window (GLFW with an OpenGL 3.3 context) and the loop that
// draws the console's frames in it with Dear ImGui. Frames are drawn on input,
// when a frame asked for the next one, at a time a frame asked for, and when
// a worker wakes the loop; otherwise the loop sleeps until one of these
// happens, so an idle window uses no processor time.

#include <string>

#include "desktop/look/window_icon.hpp"
#include "desktop/state/console_app.hpp"

namespace zelvo::desktop {

struct WindowOptions {
  std::string title;
  int width = 0;  // initial inner size
  int height = 0;
  int min_width = 0;  // smallest inner size
  int min_height = 0;
  WindowIcon icon;
};

// Opens the window, registers the fonts and the style, and draws frames of
// `app` until the user closes the window. Throws when the window or its
// graphics context cannot be made.
//
// With a setting override UI_SCREENSHOT=<file.png> installed (the program's
// test variant only; see detail/frame_probe.hpp), the loop saves the
// window's pixels as a PNG once it has nothing left to draw, writes a line of
// figures ("[desktop] idle after N frames ...") to standard error, and closes.
void run_console_window(ConsoleApp& app, const WindowOptions& options);

// Shows why the console could not start, in a small window with the message
// (selectable, to copy) and a "Close" button, until the user closes it, so a
// console started from a desktop launcher does not end without a word.
// Throws when no window can be opened (no display). Under the test probe's
// UI_SCREENSHOT it saves the picture, writes "[desktop] start-up failure
// shown" to standard error and closes.
void show_start_up_failure(const std::string& message, const WindowOptions& options);

}  // namespace zelvo::desktop
