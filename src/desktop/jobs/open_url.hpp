#pragma once
// Opening a web address in the user's default browser, and a folder in the
// desktop's file manager.

#include <functional>
#include <string>
#include <string_view>

namespace zelvo::desktop {

// The address as it is handed over: trimmed, "https://" in front unless it
// begins with "http://" or "https://" (letter case as written), each space
// written "%20"; nothing else is encoded. Empty for a blank text.
std::string url_to_open(std::string_view text);

// Opens a prepared address; throws with the reason when it cannot.
using Opener = std::function<void(const std::string& address)>;

// The platform's opener (the desktop's default browser).
void open_with_browser(const std::string& address);

// The desktop's file manager on `folder`; throws with the reason when it
// cannot be started.
void open_folder_with_desktop(const std::string& folder);

// Opens `text` (see url_to_open) with `opener`. Only web addresses are
// opened: throws std::runtime_error "empty URL" for a blank text and "not a
// web address: {address}" when the prepared address is no valid http(s) URL,
// opening nothing; the opener's error otherwise.
void open_url(std::string_view text, const Opener& opener = open_with_browser);

}  // namespace zelvo::desktop
