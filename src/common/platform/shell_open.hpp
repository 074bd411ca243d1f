#pragma once
// Opening an address or a folder the way the desktop does when the user
// double-clicks it: in the default browser or file manager. Windows has the
// shell's "open" verb for this; here the freedesktop opener (xdg-open) does
// the same.

#include <string>

namespace zelvo::platform {

// The program that opens addresses and folders.
inline constexpr const char* kDesktopOpener = "xdg-open";

// Hands `target` (an address or a folder path) to `opener` as its single
// argument, without a shell, and returns once the opener has started: the
// opener runs on in its own session with its output discarded and is reaped
// when it ends. Throws std::runtime_error "{opener} failed: {reason}" when it
// cannot be started. A failure the opener meets later (no browser, no
// handler) is written as one line to standard error.
void open_with_desktop(const std::string& target, const std::string& opener = kDesktopOpener);

}  // namespace zelvo::platform
