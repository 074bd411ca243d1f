#pragma once
// The "Weekly Report" window and its job. "📅 Weekly Report" and
// "Regenerate" empty the text and the error and start the job (unless one
// runs); the poll stores its outcome. The window shows the
// Markdown as plain text and offers "Regenerate", "Copy" (to the clipboard)
// and "Export .md", which writes "reports/weekly-{ISO year}-W{ww}.md" beside
// the database and shows the toast "Export completed". "Export .md" is
// disabled while the report is being built or is empty, so an export never
// replaces a report with nothing.
//
// Errors shown in red in the window:
//   "mkdir reports: {reason}"   the folder cannot be made
//   "write {path}: {reason}"    the file cannot be written

#include <filesystem>

#include "common/time/time_text.hpp"
#include "desktop/jobs/job_poll.hpp"
#include "desktop/state/console_app.hpp"
#include "desktop/state/frame_context.hpp"

namespace zelvo::desktop {

// Under the pointer over "Regenerate" while the database is read-only.
inline constexpr const char* kRegenerateReadOnly =
    "Builds the report again from the database as it is now. The database is read-only "
    "here, so the report changes only when another program has written to it.";

// Starts the report job on a copy of `db_path` unless one runs.
void start_weekly_worker(ConsoleApp& app, FrameContext& frame);

// "weekly-2026-W01.md" for any time in the ISO week 2026-W01.
std::string weekly_report_file_name(UtcTime now);

// The file "Export .md" writes: "reports" beside the database (in the
// current folder for a bare file name), named for the ISO week of `now`.
std::filesystem::path weekly_report_path(const std::filesystem::path& db_path, UtcTime now);

// "Export .md": writes the report's text and shows the toast; does nothing
// while the report is being built or empty.
void export_weekly_report(ConsoleApp& app, UtcTime now, SteadyTime steady_now);

// Draws the window while it is open.
void draw_weekly_report_window(ConsoleApp& app, FrameContext& frame);

// The text that stands for a weekly report worker that ended without sending.
inline constexpr const char* kWeeklyDisconnected = "Weekly worker disconnected";

// Takes the weekly report job's outcome into the window's text or error.
PollResult poll_weekly(ConsoleApp& app);

}  // namespace zelvo::desktop
