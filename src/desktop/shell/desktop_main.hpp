#pragma once
// The entry of zelvo-ti-ui.

namespace zelvo::desktop {

// Stores the environment's API keys, builds the state object and runs the
// window until it is closed. Returns the exit status: 0 after a normal close;
// 1 when start-up fails ("Error: " and the error chain on standard error) or
// the window fails (one line on standard error).
int run_desktop_main();

}  // namespace zelvo::desktop
