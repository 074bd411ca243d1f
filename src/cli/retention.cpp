#include "cli/retention.hpp"

#include <fmt/format.h>

#include <array>
#include <string>
#include <string_view>

#include "common/time/time_text.hpp"

namespace zelvo::cli {
namespace {

using std::chrono::system_clock;

constexpr std::chrono::seconds kJunkAge{604800};     // 7 days
constexpr std::chrono::seconds kDeleteAge{2592000};  // 30 days

// Tables whose rows belong to one item; they go before the items themselves.
constexpr std::array<std::string_view, 6> kItemChildTables = {
    "iocs", "item_tags", "artifacts", "item_techniques", "item_cves", "item_malware"};

constexpr std::string_view kOldItemIds =
    "SELECT id FROM items\n"
    "WHERE datetime(COALESCE(published_at, first_seen_at)) < datetime(?1)";

// Every table of the system, in the order the reset drops them (foreign keys
// are off meanwhile, so the order does not matter to SQLite).
constexpr std::array<std::string_view, 13> kAllTables = {
    "iocs",           "items",
    "item_tags",      "tags",
    "artifacts",      "item_techniques",
    "item_cves",      "item_malware",
    "ioc_enrichment", "twitter_checkpoints",
    "twitter_users",  "app_settings",
    "stix_objects",
};

void mark_junk(db::Connection& conn, const std::string& cutoff) {
  conn.prepare(
          "UPDATE items\n"
          "SET is_junk=1\n"
          "WHERE is_junk=0\n"
          "AND datetime(COALESCE(published_at, first_seen_at)) < datetime(?1)")
      .bind_all(cutoff)
      .run();
}

void delete_old_items(db::Connection& conn, const std::string& cutoff) {
  for (std::string_view table : kItemChildTables) {
    conn.prepare(fmt::format("DELETE FROM {} WHERE item_id IN ({})", table, kOldItemIds))
        .bind_all(cutoff)
        .run();
  }
  conn.prepare(
          "DELETE FROM items\n"
          "WHERE datetime(COALESCE(published_at, first_seen_at)) < datetime(?1)")
      .bind_all(cutoff)
      .run();
}

// Foreign keys are off while the guard lives and on again after it, also
// when the reset fails half-way.
class ForeignKeysOff {
 public:
  explicit ForeignKeysOff(db::Connection& conn) : conn_(conn) {
    conn_.exec("PRAGMA foreign_keys=OFF;");
  }
  ForeignKeysOff(const ForeignKeysOff&) = delete;
  ForeignKeysOff& operator=(const ForeignKeysOff&) = delete;
  ~ForeignKeysOff() {
    try {
      conn_.exec("PRAGMA foreign_keys=ON;");
    } catch (const db::Error&) {
      // Setting the pragma does not fail on an open connection.
    }
  }

 private:
  db::Connection& conn_;
};

}  // namespace

void apply_retention(db::Connection& conn, system_clock::time_point now) {
  const std::string junk_cutoff = format_rfc3339(now - kJunkAge);
  const std::string delete_cutoff = format_rfc3339(now - kDeleteAge);
  db::Transaction transaction(conn);
  mark_junk(conn, junk_cutoff);
  delete_old_items(conn, delete_cutoff);
  transaction.commit();
}

void reset_database(db::Connection& conn) {
  ForeignKeysOff foreign_keys_off(conn);
  {
    db::Transaction transaction(conn);
    for (std::string_view table : kAllTables) {
      conn.exec(fmt::format("DROP TABLE IF EXISTS {};", table));
    }
    transaction.commit();
  }
  conn.exec("VACUUM;");
}

void run_reset_db(db::Connection& conn, std::ostream& out) {
  reset_database(conn);
  out << "[+] Database reset (all data removed).\n";
}

}  // namespace zelvo::cli
