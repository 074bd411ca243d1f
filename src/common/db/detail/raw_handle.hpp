#pragma once
// Internal to common/db: SQLite's own handle of a connection, for the code
// of this library that calls SQLite directly (the statement cache, the group
// writer's hooks, the guards). No other library reaches it: database.hpp
// names only the friend that reads it, and the symbol check fails an object
// outside common/db (and its own test) that refers to anything of
// zelvo::db::detail.

struct sqlite3;

namespace zelvo::db {
class Connection;
}

namespace zelvo::db::detail {

sqlite3* raw_handle(const Connection& conn) noexcept;

}  // namespace zelvo::db::detail
