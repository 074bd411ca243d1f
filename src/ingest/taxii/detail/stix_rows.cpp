/*
 * Turns a STIX object into its row: its id, its type and its compact JSON text. A page of rows is
 * written into stix_objects after the table is created if missing, with all of the page's inserts
 * in one transaction.
 */
#include "ingest/taxii/detail/stix_rows.hpp"

#include "common/json/json_dump.hpp"

namespace zelvo::ingest::taxii {
namespace {

std::string string_member(const nlohmann::json& object, const char* name) {
  const auto member = object.find(name);  // end() when not an object
  return member != object.end() && member->is_string() ? member->get<std::string>() : "";
}

}  // namespace

StixRow stix_row(const nlohmann::json& object) {
  // nlohmann::json keeps object members in a std::map: ascending byte order.
  return {.id = string_member(object, "id"),
          .type = string_member(object, "type"),
          .raw = dump_json(object)};
}

void store_stix_rows(db::Connection& conn, const std::vector<StixRow>& rows) {
  // IF NOT EXISTS makes this harmless on every page after the first.
  conn.exec(kCreateStixObjectsSql);
  db::Transaction transaction(conn);
  db::Statement insert =
      conn.prepare("INSERT OR REPLACE INTO stix_objects (id, type, raw) VALUES (?1, ?2, ?3)");
  for (const StixRow& row : rows) {
    insert.bind_unowned(1, row.id).bind_unowned(2, row.type).bind_unowned(3, row.raw).run();
    // reset() readies the single prepared statement for the next row's bindings.
    insert.reset();
  }
  // The page's rows are committed only here, so an exception thrown by any insert leaves the
  // transaction uncommitted.
  transaction.commit();
}

}  // namespace zelvo::ingest::taxii
