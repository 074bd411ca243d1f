#pragma once
// The ATT&CK techniques job: zelvo-ti maps one item's text to techniques
// (`update-techniques ID` on the console's database) and the worker reads the
// item's stored techniques back; when none are stored it looks for technique
// ids in the child's standard output. Launched by "MITRE Techniques"; the
// poll takes the outcome.
//
// A technique line is the id alone ("T1059.001") or the id, one blank and
// the name ("T1566 Phishing").
//
// Error outcomes of update_item_techniques, in the order they are checked:
//   "Failed to resolve CLI path: {}", "Failed to resolve DB path: {}"
//   "Failed to spawn '{program}': {reason}"
//   "update-techniques failed (exit: {exit status}).\n--- stdout ---\n{}\n--- stderr ---\n{}"
//   "Mapped, but failed to read techniques from DB: open db '{}': {}"
//   "Mapped, but failed to read techniques from DB: query techniques: {}"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/jobs/cli_runner.hpp"
#include "desktop/jobs/job_poll.hpp"
#include "desktop/state/console_app.hpp"
#include "desktop/state/frame_context.hpp"

namespace zelvo::desktop {

using TechniqueLines = std::vector<std::string>;
using TechniquesOutcome = JobOutcome<TechniqueLines>;

// The one line of a successful run that found nothing.
inline constexpr const char* kNoTechniquesFound = "No techniques found";

// Runs `zelvo-ti --db <database> update-techniques <item_id>` in the
// database's folder, waits for it, and gives the item's stored techniques
// sorted by id, else those named in the child's standard output, else the
// single line "No techniques found". `console_db` is the console's own
// database path (the worker's copy).
TechniquesOutcome update_item_techniques(std::filesystem::path console_db, std::int64_t item_id,
                                         const CliLocator& where = {});

// The item's stored techniques only (the job of a database that cannot be
// written), "No techniques found" when it has none.
TechniquesOutcome stored_item_techniques(const std::filesystem::path& database,
                                         std::int64_t item_id);

// The technique lines named in a program's output: per line (trimmed, empty
// lines skipped) the first "T" and four digits, optionally "." and three
// digits, ending at a word boundary, with the rest of the line, trimmed, as
// the name. In output order, duplicates kept.
TechniqueLines techniques_in_output(std::string_view output);

// Starts a techniques job for the item at once, also while one runs (the
// older job's outcome is then lost): sets the window's item, empties its list
// and error, opens it, and asks for the next frame.
void start_techniques_worker(ConsoleApp& app, std::int64_t item_id, FrameContext& frame);

// The text that stands for a techniques worker that ended without sending.
inline constexpr const char* kTechniquesDisconnected = "MITRE worker disconnected";

// Takes the techniques job's outcome: the list, or an empty list and the
// error.
PollResult poll_techniques(ConsoleApp& app);

}  // namespace zelvo::desktop
