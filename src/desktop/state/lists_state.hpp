#pragma once
// The items and IOC tables' state: their rows, limits, the search and its
// index, the IOC filter and the IOC view's status line.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/data/item_queries.hpp"
#include "desktop/data/item_search.hpp"
#include "desktop/jobs/job_channel.hpp"
#include "desktop/state/status_line.hpp"

namespace zelvo::desktop {

// The items view: its rows, the number of stored items, the row limit and
// the search (its query, its hits while active, the in-memory index rebuilt
// in the background after changes).
struct ItemsState {
  std::vector<ItemRow> rows;
  std::int64_t total = 0;
  std::size_t limit = 50;
  std::string search_query;
  std::vector<SearchHit> search_hits;
  bool search_active = false;
  ItemSearch search;
  // A search answered by a worker while the index is being built: its
  // receiver, and the query it runs (the hits show once they arrive).
  std::optional<JobReceiver<JobOutcome<std::vector<SearchHit>>>> search_rx;
  std::string search_running;
};

// The IOC view: its rows, the row limit, the filter text and its status line.
struct IocsState {
  std::vector<IocRow> rows;
  std::size_t limit = 100;
  std::string filter;
  std::optional<StatusLine> status;
};

}  // namespace zelvo::desktop
