#include "desktop/state/list_refresh.hpp"

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/text/text.hpp"
#include "desktop/jobs/database_access.hpp"
#include "desktop/jobs/worker.hpp"
#include "desktop/state/current_view.hpp"

namespace zelvo::desktop {
namespace {

constexpr std::array<std::size_t, 3> kItemLimits = {50, 100, 250};
constexpr std::array<std::size_t, 3> kIocLimits = {250, 500, 1000};

// keep_view_current, its failure as the text shown.
std::optional<std::string> view_failure(ConsoleApp& app) {
  try {
    keep_view_current(app);
    return std::nullopt;
  } catch (const std::exception& error) {
    return std::string("Cannot open the changed database again: ") + error.what();
  }
}

void drop_search_results(ConsoleApp& app, std::string failure) {
  app.status = StatusLine::failure(std::move(failure));
  app.items.search_hits.clear();
  app.items.search_active = false;
}

}  // namespace

void refresh_items(ConsoleApp& app, UtcTime now) {
  if (auto failure = view_failure(app)) {
    // Rows of the file as it was are not shown as the file's.
    app.items.total = 0;
    app.items.rows.clear();
    app.status = StatusLine::failure(std::move(*failure));
    return;
  }
  try {
    app.items.total = count_items(app.db);
  } catch (const std::exception&) {
    app.items.total = 0;
  }
  try {
    app.items.rows = load_recent_items(app.db, static_cast<std::int64_t>(app.items.limit), now);
    app.status.reset();
  } catch (const std::exception& error) {
    app.status = StatusLine::failure(error.what());
  }
  app.items.search.refresh(app.db);
}

void refresh_ioc_list(ConsoleApp& app) {
  if (auto failure = view_failure(app)) {
    app.iocs.rows.clear();
    app.iocs.status = StatusLine::failure(std::move(*failure));
    return;
  }
  try {
    app.iocs.rows = load_ioc_enrichment(app.db, static_cast<std::int64_t>(app.iocs.limit));
    app.iocs.status.reset();
  } catch (const std::exception& error) {
    app.iocs.status = StatusLine::failure(error.what());
  }
}

void run_search(ConsoleApp& app) {
  const std::string_view query = text::trim(app.items.search_query);
  if (query.empty()) {
    app.items.search_hits.clear();
    app.items.search_active = false;
    return;
  }
  if (auto failure = view_failure(app)) return drop_search_results(app, std::move(*failure));
  try {
    app.items.search_hits =
        app.items.search.search(app.db, query, static_cast<std::int64_t>(app.items.limit));
    app.items.search_active = true;
  } catch (const std::exception& error) {
    drop_search_results(app, std::string("Search failed: ") + error.what());
  }
}

void start_search(ConsoleApp& app, FrameContext& frame) {
  const std::string_view query = text::trim(app.items.search_query);
  app.items.search_rx.reset();
  app.items.search_running.clear();
  if (auto failure = view_failure(app)) return drop_search_results(app, std::move(*failure));
  const auto file = app.db.connection().file_name();
  if (query.empty() || !file || app.items.search.index_current(app.db)) {
    run_search(app);
    return;
  }
  app.items.search.refresh(app.db);
  app.items.search_running = std::string(query);
  app.items.search_rx = start_worker<JobOutcome<std::vector<SearchHit>>>(
      "Search",
      [path = *file, query = app.items.search_running,
       limit = static_cast<std::int64_t>(app.items.limit)]() -> JobOutcome<std::vector<SearchHit>> {
        try {
          db::CachedConnection db(open_for_reading(path));
          return search_items(db, query, limit);
        } catch (const std::exception& error) {
          return JobError{error.what()};
        }
      },
      frame.wake);
}

PollResult poll_search(ConsoleApp& app) {
  return poll_job(
      app.items.search_rx,
      [&](JobOutcome<std::vector<SearchHit>> outcome) {
        app.items.search_running.clear();
        if (auto* error = std::get_if<JobError>(&outcome)) {
          app.status = StatusLine::failure("Search failed: " + error->text);
          app.items.search_hits.clear();
          app.items.search_active = false;
          return;
        }
        app.items.search_hits = std::get<std::vector<SearchHit>>(std::move(outcome));
        app.items.search_active = true;
      },
      [&] {
        app.items.search_running.clear();
        app.status = StatusLine::failure("Search failed: the search worker ended");
      });
}

std::span<const std::size_t> row_limit_choices(bool ioc_view) {
  if (ioc_view) return kIocLimits;
  return kItemLimits;
}

void apply_row_limit(ConsoleApp& app, std::size_t limit, UtcTime now) {
  if (app.ioc_view) {
    app.iocs.limit = limit;
    refresh_ioc_list(app);
    return;
  }
  app.items.limit = limit;
  if (app.items.search_active) {
    run_search(app);
  } else {
    refresh_items(app, now);
  }
}

}  // namespace zelvo::desktop
