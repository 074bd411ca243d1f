#pragma once
// Rows of the table stix_objects: one per object id, its type and the object
// as compact JSON text with the members of every object sorted by name.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "common/db/database.hpp"

namespace zelvo::ingest::taxii {

inline constexpr std::string_view kCreateStixObjectsSql =
    "CREATE TABLE IF NOT EXISTS stix_objects (id TEXT PRIMARY KEY, type TEXT, raw TEXT)";

struct StixRow {
  std::string id;    // the "id" member when it is a string, else ""
  std::string type;  // the "type" member when it is a string, else ""
  std::string raw;   // the whole value as compact JSON, members sorted by name
};

StixRow stix_row(const nlohmann::json& object);

// Creates the table when missing, then writes every row with INSERT OR
// REPLACE (a later row with a stored id replaces it) in one transaction: on
// any failure no row of `rows` remains.
void store_stix_rows(db::Connection& conn, const std::vector<StixRow>& rows);

}  // namespace zelvo::ingest::taxii
