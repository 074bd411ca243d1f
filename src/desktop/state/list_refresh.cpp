/*
 * Reloads the items and IOC tables, runs item searches and changes row limits, with every database
 * read going through read_view. Failures end up on a status line instead of escaping. view_failure
 * turns a failed open into text, and each loader's own errors are caught inside the read. A search
 * is answered on the GUI thread when the query is empty, or, for a writable database, when the
 * file has no name or its index is current. Otherwise start_search hands the query to a worker
 * with its own connection, and poll_search takes the hits in a later frame.
 */
#include "desktop/state/list_refresh.hpp"

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/text/text.hpp"
#include "desktop/data/item_queries.hpp"
#include "desktop/jobs/database_access.hpp"
#include "desktop/jobs/worker.hpp"
#include "desktop/state/current_view.hpp"

namespace zelvo::desktop {
namespace {

// The row counts offered for each view; row_limit_choices hands out one of these arrays.
constexpr std::array<std::size_t, 3> kItemLimits = {50, 100, 250};
constexpr std::array<std::size_t, 3> kIocLimits = {250, 500, 1000};

// read_view, its failure as the text shown.
std::optional<std::string> view_failure(ConsoleApp& app,
                                        const std::function<void(db::CachedConnection&)>& read) {
  try {
    read_view(app, read);
    return std::nullopt;
  } catch (const std::exception& error) {
    // The open's error, or a file that kept changing, becomes the message instead of an exception.
    return std::string("Cannot open the changed database again: ") + error.what();
  }
}

// Puts the failure on the status line, clears the hits and leaves search mode.
void drop_search_results(ConsoleApp& app, std::string failure) {
  app.status = StatusLine::failure(std::move(failure));
  app.items.search_hits.clear();
  app.items.search_active = false;
}

}  // namespace

void refresh_items(ConsoleApp& app, UtcTime now) {
  auto failure = view_failure(app, [&](db::CachedConnection& db) {
    try {
      app.items.total = count_items(db);
    } catch (const std::exception&) {
      // A failed count shows 0 and does not stop the rows from loading.
      app.items.total = 0;
    }
    try {
      app.items.rows = load_recent_items(db, static_cast<std::int64_t>(app.items.limit), now);
      // A successful load clears any earlier status, a failure included.
      app.status.reset();
    } catch (const std::exception& error) {
      app.status = StatusLine::failure(error.what());
    }
    // A read-only view's connections last one read each, so an index of
    // theirs would be built again for every read: its searches use the query.
    if (!app.read_only) app.items.search.refresh(db);
  });
  if (failure) {
    // Rows of the file as it was are not shown as the file's.
    app.items.total = 0;
    // A partial run may have set rows; these are cleared with the total.
    app.items.rows.clear();
    app.status = StatusLine::failure(std::move(*failure));
  }
}

void refresh_ioc_list(ConsoleApp& app) {
  auto failure = view_failure(app, [&](db::CachedConnection& db) {
    try {
      app.iocs.rows = load_ioc_enrichment(db, static_cast<std::int64_t>(app.iocs.limit));
      app.iocs.status.reset();
    } catch (const std::exception& error) {
      app.iocs.status = StatusLine::failure(error.what());
    }
  });
  if (failure) {
    app.iocs.rows.clear();
    app.iocs.status = StatusLine::failure(std::move(*failure));
  }
}

void run_search(ConsoleApp& app) {
  // Trimmed, so a query of only spaces counts as empty and ends search mode.
  const std::string_view query = text::trim(app.items.search_query);
  if (query.empty()) {
    app.items.search_hits.clear();
    app.items.search_active = false;
    return;
  }
  const auto status_before = app.status;
  auto failure = view_failure(app, [&](db::CachedConnection& db) {
    app.status = status_before;  // a read run again starts as the first did
    try {
      const auto limit = static_cast<std::int64_t>(app.items.limit);
      // A read-only view keeps no index (see refresh_items): the query answers.
      app.items.search_hits = app.read_only ? search_items(db, query, limit)
                                            : app.items.search.search(db, query, limit);
      app.items.search_active = true;
    } catch (const std::exception& error) {
      drop_search_results(app, std::string("Search failed: ") + error.what());
    }
  });
  // A failed open also drops the hits of any earlier search.
  if (failure) drop_search_results(app, std::move(*failure));
}

void start_search(ConsoleApp& app, FrameContext& frame) {
  const std::string_view query = text::trim(app.items.search_query);
  // Dropping the receiver loses the answer of a search still running, so only this query's answer
  // is ever taken.
  app.items.search_rx.reset();
  app.items.search_running.clear();
  std::optional<std::filesystem::path> file;
  bool answer_now = true;
  auto failure = view_failure(app, [&](db::CachedConnection& db) {
    file = db.connection().file_name();
    if (app.read_only) {
      answer_now = query.empty();
      return;
    }
    // Example: on a writable database, query "x" with a stale index gives answer_now false. The
    // index is then rebuilt here, and the worker answers through search_items.
    answer_now = query.empty() || !file || app.items.search.index_current(db);
    if (!answer_now) app.items.search.refresh(db);
  });
  if (failure) return drop_search_results(app, std::move(*failure));
  if (answer_now) {
    run_search(app);
    return;
  }
  // Holds the trimmed query while the worker runs; the worker gets its own copy.
  app.items.search_running = std::string(query);
  app.items.search_rx = start_worker<JobOutcome<std::vector<SearchHit>>>(
      "Search",
      [path = *file, query = app.items.search_running,
       limit = static_cast<std::int64_t>(app.items.limit)]() -> JobOutcome<std::vector<SearchHit>> {
        try {
          std::vector<SearchHit> hits;
          // The worker reads through its own connection opened on the path and never touches the
          // state object.
          read_database(path, [&](db::Connection& connection) {
            db::CachedConnection db(std::move(connection));
            hits = search_items(db, query, limit);
          });
          return hits;
        } catch (const std::exception& error) {
          // Any error becomes a JobError, which poll_search turns into a status.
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
        // A closed channel means the worker ended without an answer; the earlier hits are left as
        // they were.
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
  // Example: changing the limit from 50 to 100 during an active search runs the search again with
  // 100, not a plain reload.
  if (app.items.search_active) {
    run_search(app);
  } else {
    refresh_items(app, now);
  }
}

}  // namespace zelvo::desktop
