#pragma once
// The console's keyword search. It answers from an in-memory index of the
// searched texts (search_index) while that index is current, and otherwise
// with the search query itself (search_items) while a new index is built by
// a background worker (worker.hpp), from a read-only connection of its own;
// the results are the same either way. A stale index is dropped when the new
// build starts, so there is never more than one.
//
// An index is current while nothing has changed since its build began, as
// the console's connection sees it: the same connection, no commit by any
// other connection or process (SQLite's data_version, so a run of zelvo-ti
// is seen), no row changed through the connection itself (its total change
// count) and the same schema (schema_version). The rows of the hits are read
// from the connection at search time, so they are never older than the
// search.
//
// Only the GUI thread calls it, on the state object's connection. A database
// without a file (in memory) is always searched with the query.

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "common/db/statement_cache.hpp"
#include "desktop/data/item_queries.hpp"
#include "desktop/data/search_index.hpp"
#include "desktop/jobs/job_channel.hpp"

namespace zelvo::desktop {

class ItemSearch {
 public:
  ItemSearch() = default;
  // Asks a build under way to stop; its worker ends on its own.
  ~ItemSearch();
  ItemSearch(const ItemSearch&) = delete;
  ItemSearch& operator=(const ItemSearch&) = delete;

  // Starts building an index for the database as `db` sees it now, unless
  // the index is current or a build is under way. A failure to read the
  // connection's state starts nothing.
  void refresh(db::CachedConnection& db);

  // The search of search_items, from the index when it is current; starts a
  // build when it is not.
  std::vector<SearchHit> search(db::CachedConnection& db, std::string_view query,
                                std::int64_t limit);

  // Whether a search now would be answered from the index (a finished build
  // is taken first).
  bool index_current(db::CachedConnection& db);

  // Drops the index and any build under way, for a connection that is
  // replaced.
  void forget();

 private:
  struct Stamp {
    std::uint64_t connection = 0;  // which connection (Connection::identity)
    std::int64_t data_version = 0;
    std::int64_t schema_version = 0;
    std::int64_t total_changes = 0;
    friend bool operator==(const Stamp&, const Stamp&) = default;
  };
  struct Build {
    Stamp stamp;
    std::stop_source stop;
    JobReceiver<std::shared_ptr<const SearchIndex>> index;  // from a worker
  };

  static Stamp stamp_of(db::CachedConnection& db);
  void take_finished_build();
  void start_build(db::CachedConnection& db, const Stamp& stamp);

  std::optional<Build> build_;
  std::shared_ptr<const SearchIndex> index_;
  Stamp index_stamp_;
  // A build that failed is not tried again for the same state.
  std::optional<Stamp> failed_stamp_;
};

}  // namespace zelvo::desktop
