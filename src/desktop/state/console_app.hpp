#pragma once
// The console's single state object. The GUI thread creates it at start and
// alone reads and writes it, in the frame update and the panels, windows and
// menus that the frame update calls. Workers never touch it: they get copies
// of what they need and answer through the receivers below, one receiver per
// job; storing a new receiver drops the old one, whose late message is then
// lost.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/db/statement_cache.hpp"
#include "desktop/data/item_queries.hpp"
#include "desktop/data/item_search.hpp"
#include "desktop/data/update_info.hpp"
#include "desktop/jobs/cli_runner.hpp"
#include "desktop/jobs/job_channel.hpp"
#include "desktop/jobs/job_poll.hpp"
#include "desktop/look/theme_palette.hpp"
#include "desktop/state/status_line.hpp"

namespace zelvo::desktop {

struct ConsoleApp {
  ConsoleApp(db::CachedConnection connection, std::filesystem::path path)
      : db(std::move(connection)), db_path(std::move(path)) {}

  // Database: the GUI thread's connection, and the path the jobs are given.
  db::CachedConnection db;
  std::filesystem::path db_path;
  // Where the jobs find the command-line program (copied into each worker).
  CliLocator cli;

  // Items and IOC tables, search and status lines.
  std::vector<ItemRow> item_rows;
  std::vector<IocRow> ioc_rows;
  std::int64_t total_items = 0;
  std::size_t item_limit = 50;
  std::size_t ioc_limit = 100;
  bool ioc_view = false;
  std::string search_query;
  std::vector<SearchHit> search_hits;
  bool search_active = false;
  // The search's in-memory index, rebuilt in the background after changes.
  ItemSearch item_search;
  std::string ioc_filter;
  std::optional<StatusLine> status;
  std::optional<StatusLine> ioc_status;

  // Item summary window and its job.
  std::optional<std::int64_t> summary_item_id;
  TextReceiver summary_rx;
  std::string summary_text;
  std::optional<std::string> summary_error;
  bool summary_open = false;
  bool summary_busy = false;
  // The item of the job that runs now (its outcome is for that item).
  std::optional<std::int64_t> summary_job_item;

  // ATT&CK techniques window and its job.
  std::optional<std::int64_t> techniques_item_id;
  std::optional<JobReceiver<JobOutcome<std::vector<std::string>>>> techniques_rx;
  std::vector<std::string> techniques;
  std::optional<std::string> techniques_error;
  bool techniques_open = false;
  bool techniques_busy = false;

  // Ingestion of yesterday's entries.
  TextReceiver ingest_rx;
  std::optional<std::string> ingest_error;
  bool ingest_busy = false;
  bool ingest_overlay = false;

  // Enrichment of the indicators.
  TextReceiver enrich_rx;
  std::optional<TextOutcome> last_enrich_outcome;
  bool enrich_busy = false;
  bool enrich_overlay = false;

  // Statistics window and its job.
  TextReceiver stats_rx;
  std::string stats_text;
  std::optional<std::string> stats_error;
  std::uint32_t stats_days = 14;
  bool stats_include_junk = false;
  bool stats_open = false;
  bool stats_busy = false;

  // Weekly report window and its job.
  TextReceiver weekly_rx;
  std::string weekly_markdown;
  std::optional<std::string> weekly_error;
  bool weekly_open = false;
  bool weekly_busy = false;

  // Update check and its three result windows.
  std::optional<JobReceiver<JobOutcome<UpdateInfo>>> update_rx;
  std::optional<std::string> update_message;
  std::optional<std::string> update_version;
  std::optional<std::string> update_download_url;
  std::optional<std::string> update_notes;
  std::optional<std::string> update_changelog_url;
  bool update_checking = false;
  bool update_available_open = false;
  bool no_updates_open = false;
  bool update_failed_open = false;

  // Look and small windows.
  ThemePalette theme = legacy_dark_visuals();
  std::optional<std::string> toast_text;
  std::chrono::steady_clock::time_point toast_since{};
  bool first_frame_done = false;
  bool about_open = false;
};

}  // namespace zelvo::desktop
