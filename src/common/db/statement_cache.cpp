/*
 * Keeps prepared statements in a map keyed by SQL text and hands out handles that point into its
 * nodes, which stay put as entries are added.
 */
#include "common/db/statement_cache.hpp"

#include <utility>

namespace zelvo::db {

// Nulling the source leaves only this handle to reset the statement.
CachedStatement::CachedStatement(CachedStatement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)) {}

CachedStatement::~CachedStatement() {
  if (statement_) statement_->reset();
}

CachedStatement CachedConnection::prepare_cached(std::string_view sql) {
  auto found = statements_.find(sql);
  if (found == statements_.end()) {
    // Both arguments are evaluated before emplace runs, so a prepare that throws leaves nothing
    // cached.
    found = statements_.emplace(std::string(sql), connection_.prepare(sql)).first;
  }
  return CachedStatement(found->second);
}

}  // namespace zelvo::db
