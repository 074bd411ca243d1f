#include "desktop/state/list_refresh.hpp"

#include <array>
#include <exception>

#include "common/text/text.hpp"

namespace zelvo::desktop {
namespace {

constexpr std::array<std::size_t, 3> kItemLimits = {50, 100, 250};
constexpr std::array<std::size_t, 3> kIocLimits = {250, 500, 1000};

}  // namespace

void refresh_items(ConsoleApp& app, UtcTime now) {
  try {
    app.total_items = count_items(app.db);
  } catch (const std::exception&) {
    app.total_items = 0;
  }
  try {
    app.item_rows = load_recent_items(app.db, static_cast<std::int64_t>(app.item_limit), now);
    app.status.reset();
  } catch (const std::exception& error) {
    app.status = StatusLine::failure(error.what());
  }
  app.item_search.refresh(app.db);
}

void refresh_ioc_list(ConsoleApp& app) {
  try {
    app.ioc_rows = load_ioc_enrichment(app.db, static_cast<std::int64_t>(app.ioc_limit));
    app.ioc_status.reset();
  } catch (const std::exception& error) {
    app.ioc_status = StatusLine::failure(error.what());
  }
}

void run_search(ConsoleApp& app) {
  const std::string_view query = text::trim(app.search_query);
  if (query.empty()) {
    app.search_hits.clear();
    app.search_active = false;
    return;
  }
  try {
    app.search_hits =
        app.item_search.search(app.db, query, static_cast<std::int64_t>(app.item_limit));
    app.search_active = true;
  } catch (const std::exception& error) {
    app.status = StatusLine::failure(std::string("Search failed: ") + error.what());
    app.search_hits.clear();
    app.search_active = false;
  }
}

std::span<const std::size_t> row_limit_choices(bool ioc_view) {
  if (ioc_view) return kIocLimits;
  return kItemLimits;
}

void apply_row_limit(ConsoleApp& app, std::size_t limit, UtcTime now) {
  if (app.ioc_view) {
    app.ioc_limit = limit;
    refresh_ioc_list(app);
    return;
  }
  app.item_limit = limit;
  if (app.search_active) {
    run_search(app);
  } else {
    refresh_items(app, now);
  }
}

}  // namespace zelvo::desktop
