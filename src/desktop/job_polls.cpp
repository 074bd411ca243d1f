/*
 * Runs on the GUI thread for the background jobs, each built on poll_job. A poll takes a finished
 * worker's message or the channel's closure, lowers the job's busy flag and stores the result in
 * ConsoleApp fields that the windows read. The three text jobs share poll_text_job. The update
 * check opens one of three dialogs through open_only. Ingest and enrichment also set the status
 * line and reload tables on success.
 */
#include "desktop/job_polls.hpp"

#include <string>
#include <vector>

#include "desktop/cli_jobs.hpp"
#include "desktop/list_refresh.hpp"

namespace zelvo::desktop {
namespace {

// The jobs whose success replaces one text and whose failure sets another.
PollResult poll_text_job(TextReceiver& rx, bool& busy, std::string& text,
                         std::optional<std::string>& error, const char* disconnected) {
  // Success replaces only the text and failure sets only the error, so a failed rerun leaves the
  // previous text in place.
  return poll_job(
      rx,
      [&](TextOutcome outcome) {
        busy = false;
        if (auto* value = std::get_if<std::string>(&outcome)) {
          text = std::move(*value);
        } else {
          error = std::get<JobError>(std::move(outcome)).text;
        }
      },
      [&] {
        busy = false;
        // A worker that ended without sending is reported like a failure, with the job's own
        // disconnect text.
        error = disconnected;
      });
}

// All three update dialogs are closed first, then the one named by the member pointer is opened,
// so only that one is open afterwards.
void open_only(ConsoleApp& app, bool ConsoleApp::*window) {
  app.update_available_open = false;
  app.no_updates_open = false;
  app.update_failed_open = false;
  app.*window = true;
}

}  // namespace

PollResult poll_update_check(ConsoleApp& app) {
  return poll_job(
      app.update_rx,
      [&](JobOutcome<UpdateInfo> outcome) {
        app.update_checking = false;
        if (auto* error = std::get_if<JobError>(&outcome)) {
          app.update_message = std::move(error->text);
          open_only(app, &ConsoleApp::update_failed_open);
          return;
        }
        auto& info = std::get<UpdateInfo>(outcome);
        // Compared before the version is moved out of `info`; reversing these lines would compare
        // a moved-from string.
        const bool newer = is_newer_version(info.version);
        app.update_version = std::move(info.version);
        app.update_download_url = std::move(info.download_url);
        app.update_notes = std::move(info.notes);
        app.update_changelog_url = std::move(info.changelog_url);
        open_only(app, newer ? &ConsoleApp::update_available_open : &ConsoleApp::no_updates_open);
      },
      [&] {
        // A closed channel is shown like a failed check, in the same dialog.
        app.update_checking = false;
        app.update_message = kUpdateCheckFailed;
        open_only(app, &ConsoleApp::update_failed_open);
      });
}

PollResult poll_ingest(ConsoleApp& app, UtcTime now) {
  return poll_job(
      app.ingest_rx,
      [&](TextOutcome outcome) {
        // Both flags are lowered on every message, so the overlay closes on failure as well.
        app.ingest_busy = false;
        app.ingest_overlay = false;
        if (auto* error = std::get_if<JobError>(&outcome)) {
          app.ingest_error = error->text;
          app.status = StatusLine::failure("Ingest failed: " + error->text);
          return;
        }
        app.ingest_error.reset();
        refresh_items(app, now);
        refresh_ioc_list(app);
        auto text = std::get<std::string>(std::move(outcome));
        // A run that enriched nothing is not shown as a success.
        app.status = enrichment_skipped(text) ? StatusLine::failure(std::move(text))
                                              : StatusLine::success(std::move(text));
      },
      [&] {
        app.ingest_busy = false;
        app.ingest_overlay = false;
        app.ingest_error = kIngestDisconnected;
        app.status = StatusLine::failure(kIngestDisconnected);
      });
}

PollResult poll_enrich(ConsoleApp& app) {
  return poll_job(
      app.enrich_rx,
      [&](TextOutcome outcome) {
        // Recorded before the branches, so a failure is kept as the last outcome too.
        app.last_enrich_outcome = outcome;
        app.enrich_busy = false;
        app.enrich_overlay = false;
        if (auto* error = std::get_if<JobError>(&outcome)) {
          app.status = StatusLine::failure("Enrich failed: " + error->text);
          return;
        }
        refresh_ioc_list(app);
        auto text = std::get<std::string>(std::move(outcome));
        // A run that enriched nothing is not shown as a success.
        app.status = enrichment_skipped(text) ? StatusLine::failure(std::move(text))
                                              : StatusLine::success(std::move(text));
      },
      [&] {
        // An outcome already recorded is never overwritten by the disconnect text.
        if (!app.last_enrich_outcome) {
          app.last_enrich_outcome = JobError{kEnrichDisconnected};
          app.status = StatusLine::failure(kEnrichDisconnected);
        }
        app.enrich_busy = false;
        app.enrich_overlay = false;
      });
}

// The weekly job's text is its markdown.
PollResult poll_weekly(ConsoleApp& app) {
  return poll_text_job(app.weekly_rx, app.weekly_busy, app.weekly_markdown, app.weekly_error,
                       kWeeklyDisconnected);
}

PollResult poll_stats(ConsoleApp& app) {
  return poll_text_job(app.stats_rx, app.stats_busy, app.stats_text, app.stats_error,
                       kStatsDisconnected);
}

PollResult poll_summary(ConsoleApp& app) {
  return poll_text_job(app.summary_rx, app.summary_busy, app.summary_text, app.summary_error,
                       kSummaryDisconnected);
}

PollResult poll_techniques(ConsoleApp& app) {
  return poll_job(
      app.techniques_rx,
      [&](JobOutcome<std::vector<std::string>> outcome) {
        app.techniques_busy = false;
        if (auto* error = std::get_if<JobError>(&outcome)) {
          // A failure clears the list, so no earlier list is shown beside the error.
          app.techniques.clear();
          app.techniques_error = std::move(error->text);
          return;
        }
        app.techniques = std::get<std::vector<std::string>>(std::move(outcome));
        // Success clears any earlier error, so the list and the error are never shown together.
        app.techniques_error.reset();
      },
      [&] {
        app.techniques_busy = false;
        app.techniques.clear();
        // A closed channel clears the list in the same way as a failure.
        app.techniques_error = kTechniquesDisconnected;
      });
}

}  // namespace zelvo::desktop
