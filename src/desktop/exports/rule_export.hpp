#pragma once
// "🧬 Export YARA" and "🚨 Export SNORT": on the GUI thread, open a connection
// of their own to the console's database, write the rule bundle into
// "exports/yara_<UTC time>" ("exports/snort_...") beneath the current
// folder, open that folder and count the rule files. The outcome goes to the
// status line:
//   "YARA export failed: DB open error: {}"          the database did not open
//   "YARA export failed: {}"                         the export's outermost message
//   "✔ YARA export completed ({n} rules) : {folder}" (and the SNORT forms)

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "common/time/time_text.hpp"
#include "desktop/jobs/open_url.hpp"
#include "desktop/state/console_app.hpp"

namespace zelvo::desktop {

enum class RuleKind { Yara, Snort };

// "exports/yara_20250314_093015" for a YARA export at that UTC time.
std::filesystem::path rule_export_folder(RuleKind kind, UtcTime now);

// The entries of `folder` whose extension is exactly `extension` (".yar");
// unreadable entries are skipped, and a folder that cannot be listed has 0.
std::size_t count_files_with_extension(const std::filesystem::path& folder,
                                       std::string_view extension);

void export_rules(ConsoleApp& app, RuleKind kind, UtcTime now,
                  const Opener& open_folder = open_folder_with_desktop);

}  // namespace zelvo::desktop
