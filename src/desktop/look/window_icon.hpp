#pragma once
// The window icon, embedded in the program from assets/icon.png.

#include <vector>

namespace zelvo::desktop {

struct WindowIcon {
  std::vector<unsigned char> rgba;  // row-major, 4 bytes per pixel
  int width = 0;
  int height = 0;
};

// Decodes the embedded PNG to 8-bit RGBA. Throws a message naming
// "assets/icon.png" when it does not decode.
WindowIcon load_window_icon();

}  // namespace zelvo::desktop
