#pragma once
// The window probe's line about the job windows (the test variant): for each of
// the summary, techniques and statistics windows that is open, its item or
// settings, its text and its error, so that a test of the real window can
// tell what each window shows:
//
//   [desktop] windows: summary item 1 text "..." error none; techniques item 1
//   lines ["T1566 Phishing"] error none; stats days 14 junk no text "..." error none
//
// Empty when none of them is open.

#include <string>

#include "desktop/state/console_app.hpp"

namespace zelvo::desktop::detail {

std::string job_windows_line(const ConsoleApp& app);

}  // namespace zelvo::desktop::detail
