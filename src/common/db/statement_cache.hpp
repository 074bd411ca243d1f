#pragma once
// A connection that keeps its prepared statements: each distinct SQL text is
// prepared once, on first use, and handed out again on every later use.
//
//   CachedConnection db(Connection::open(path));
//   auto rows = db.prepare_cached("SELECT id FROM items LIMIT ?1");
//   rows->bind(1, limit);
//   while (rows->step()) ...
//
// A handed-out statement is reset (bindings cleared) when its handle goes, so
// no read stays open between uses.

#include <map>
#include <string>
#include <string_view>

#include "common/db/database.hpp"

namespace zelvo::db {

// One use of a cached statement; resets the statement when it goes.
class CachedStatement {
 public:
  explicit CachedStatement(Statement& statement) : statement_(&statement) {}
  CachedStatement(CachedStatement&& other) noexcept;
  CachedStatement& operator=(CachedStatement&&) = delete;
  CachedStatement(const CachedStatement&) = delete;
  CachedStatement& operator=(const CachedStatement&) = delete;
  ~CachedStatement();

  Statement& operator*() const { return *statement_; }
  Statement* operator->() const { return statement_; }

 private:
  Statement* statement_;
};

class CachedConnection {
 public:
  explicit CachedConnection(Connection connection) : connection_(std::move(connection)) {}

  Connection& connection() { return connection_; }

  // The statement for `sql`, prepared on first use. Throws db::Error when it
  // does not prepare (nothing is cached then). A statement must not be asked
  // for again while a handle to it is still in use.
  CachedStatement prepare_cached(std::string_view sql);

  // How many statements are cached.
  std::size_t cached_count() const { return statements_.size(); }

 private:
  // Declared first, so that the statements are finalised before it closes.
  Connection connection_;
  std::map<std::string, Statement, std::less<>> statements_;
};

}  // namespace zelvo::db
