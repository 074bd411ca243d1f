#include "desktop/data/item_search.hpp"

#include <exception>
#include <filesystem>
#include <string>

#include "common/text/text.hpp"
#include "desktop/jobs/database_access.hpp"
#include "desktop/jobs/worker.hpp"

namespace zelvo::desktop {
namespace {

std::int64_t pragma_value(db::CachedConnection& db, std::string_view pragma) {
  auto row = db.prepare_cached(pragma);
  if (!row->step()) throw db::NoRowError();
  return row->column_int64(0);
}

std::vector<SearchHit> read_hits(db::CachedConnection& db, const std::vector<std::int64_t>& ids) {
  std::vector<SearchHit> hits;
  hits.reserve(ids.size());
  for (const auto id : ids) {
    // A row deleted since the stamp was read is left out.
    if (auto hit = load_search_hit(db, id)) hits.push_back(std::move(*hit));
  }
  return hits;
}

}  // namespace

ItemSearch::~ItemSearch() {
  if (build_) build_->stop.request_stop();
}

void ItemSearch::forget() {
  if (build_) build_->stop.request_stop();
  build_.reset();
  index_.reset();
  index_stamp_ = {};
  failed_stamp_.reset();
}

ItemSearch::Stamp ItemSearch::stamp_of(db::CachedConnection& db) {
  return {.connection = db.connection().identity(),
          .data_version = pragma_value(db, "PRAGMA data_version"),
          .schema_version = pragma_value(db, "PRAGMA schema_version"),
          .total_changes = db.connection().total_changes()};
}

void ItemSearch::take_finished_build() {
  if (!build_) return;
  auto got = build_->index.try_receive();
  if (got.kind == Received<std::shared_ptr<const SearchIndex>>::Kind::Nothing) return;
  Build finished = std::move(*build_);
  build_.reset();
  if (got.kind == Received<std::shared_ptr<const SearchIndex>>::Kind::Closed) {
    // The worker failed (and said why on standard error) or never started.
    failed_stamp_ = finished.stamp;
  } else if (got.message && *got.message) {
    index_ = std::move(*got.message);
    index_stamp_ = finished.stamp;
  }
}

void ItemSearch::start_build(db::CachedConnection& db, const Stamp& stamp) {
  const auto file = db.connection().file_name();
  if (!file) return;
  std::stop_source stop;
  auto index = start_worker<std::shared_ptr<const SearchIndex>>(
      "Search index",
      [path = *file, token = stop.get_token()] {
        std::shared_ptr<const SearchIndex> index;
        read_database(path, [&](db::Connection& connection) {
          index = SearchIndex::load(connection, token);
        });
        return index;
      },
      nullptr);
  build_.emplace(Build{.stamp = stamp, .stop = std::move(stop), .index = std::move(index)});
}

void ItemSearch::refresh(db::CachedConnection& db) {
  try {
    const Stamp stamp = stamp_of(db);
    take_finished_build();
    if ((index_ && index_stamp_ == stamp) || build_ || failed_stamp_ == stamp) return;
    // A stale index answers nothing (the query does until the new one is
    // built), so it goes before the new one is made: never two at once.
    index_.reset();
    start_build(db, stamp);
  } catch (const db::Error&) {
    // The connection's state cannot be read: searches use the query.
  }
}

bool ItemSearch::index_current(db::CachedConnection& db) {
  take_finished_build();
  try {
    return index_ && index_stamp_ == stamp_of(db);
  } catch (const db::Error&) {
    return false;
  }
}

std::vector<SearchHit> ItemSearch::search(db::CachedConnection& db, std::string_view query,
                                          std::int64_t limit) {
  const std::string_view trimmed = text::trim(query);
  if (trimmed.empty()) return {};
  // A NUL cuts the bound pattern short; only the query itself knows how.
  if (trimmed.find('\0') == std::string_view::npos && index_current(db)) {
    return read_hits(db, index_->find(trimmed, limit));
  }
  refresh(db);
  return search_items(db, trimmed, limit);
}

}  // namespace zelvo::desktop
