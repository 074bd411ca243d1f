#pragma once
// The console's single state object. The GUI thread creates it at start and
// alone reads and writes it, in the frame update and the panels, windows and
// menus that the frame update calls. Workers never touch it: they get copies
// of what they need and answer through the receivers in the feature states,
// one receiver per job; storing a new receiver drops the old one, whose late
// message is then lost. Each toolbar feature keeps its state in one struct
// (its header beside this one) and one field below.

#include <filesystem>
#include <optional>

#include "common/db/statement_cache.hpp"
#include "desktop/jobs/cli_runner.hpp"
#include "desktop/jobs/database_access.hpp"
#include "desktop/look/theme_palette.hpp"
#include "desktop/state/about_state.hpp"
#include "desktop/state/ingest_state.hpp"
#include "desktop/state/lists_state.hpp"
#include "desktop/state/stats_state.hpp"
#include "desktop/state/status_line.hpp"
#include "desktop/state/summary_state.hpp"
#include "desktop/state/techniques_state.hpp"
#include "desktop/state/toast_state.hpp"
#include "desktop/state/update_state.hpp"
#include "desktop/state/weekly_state.hpp"

namespace zelvo::desktop {

struct ConsoleApp {
  ConsoleApp(db::CachedConnection connection, std::filesystem::path path)
      : db(std::move(connection)), db_path(std::move(path)) {}

  // Database: the GUI thread's connection, and the path the jobs are given.
  db::CachedConnection db;
  std::filesystem::path db_path;
  // Where the jobs find the command-line program (copied into each worker).
  CliLocator cli;
  // Why the database cannot be written, when it cannot: it was then opened
  // read-only, the actions that write are off, and the window says so.
  std::optional<std::string> read_only;

  // The items and IOC tables, which of them is shown, and the status line.
  ItemsState items;
  IocsState iocs;
  bool ioc_view = false;
  std::optional<StatusLine> status;
  // The status shown whole in the "Status details" window while it is open.
  std::optional<StatusLine> status_details;

  // The toolbar's features and their windows.
  SummaryState summary;
  TechniquesState techniques;
  IngestState ingest;
  EnrichState enrich;
  StatsState stats;
  WeeklyState weekly;
  UpdateState update;
  AboutState about;

  // Look and the frame's own state.
  ThemePalette theme = legacy_dark_visuals();
  ToastState toast;
  bool first_frame_done = false;
};

}  // namespace zelvo::desktop
