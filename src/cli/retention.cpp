#include "cli/retention.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/db/write_retry.hpp"
#include "common/time/time_text.hpp"
#include "publish/exports/stix_identities.hpp"

namespace zelvo::cli {
namespace {

using std::chrono::system_clock;

constexpr std::chrono::seconds kJunkAge{604800};     // 7 days
constexpr std::chrono::seconds kDeleteAge{2592000};  // 30 days
// Longer than the 2 ms in which a waiting connection tries again.
constexpr std::chrono::milliseconds kGapBetweenBatches{5};

// Tables whose rows belong to one item; they go before the items themselves.
constexpr std::array<std::string_view, 6> kItemChildTables = {
    "iocs", "item_tags", "artifacts", "item_techniques", "item_cves", "item_malware"};

// The ids of the batch (?1, a JSON array) that are still old by ?2: an item
// whose time changed since the ids were read is left alone.
constexpr std::string_view kBatchIds =
    "SELECT id FROM items WHERE id IN (SELECT value FROM json_each(?1)) AND "
    "datetime(COALESCE(published_at, first_seen_at)) < datetime(?2)";

// Every table of the system, in the order the reset drops them (foreign keys
// are off meanwhile, so the order does not matter to SQLite).
constexpr std::array<std::string_view, 15> kAllTables = {
    "iocs",           "items",
    "item_tags",      "tags",
    "artifacts",      "item_techniques",
    "item_cves",      "item_malware",
    "ioc_enrichment", "twitter_checkpoints",
    "twitter_users",  "app_settings",
    "stix_objects",   "stix_identities",
    "change_tokens",
};

// What one read of the table finds: the unmarked items older than the junk
// cut-off and the items older than the delete cut-off.
struct OldItems {
  std::vector<std::int64_t> to_mark;
  std::vector<std::int64_t> to_delete;
};

OldItems find_old_items(db::Connection& conn, const std::string& junk_cutoff,
                        const std::string& delete_cutoff) {
  auto rows = conn.prepare(
      "SELECT id, is_junk = 0, datetime(COALESCE(published_at, first_seen_at)) < datetime(?2)\n"
      "FROM items WHERE datetime(COALESCE(published_at, first_seen_at)) < datetime(?1)");
  rows.bind_all(junk_cutoff, delete_cutoff);
  OldItems old;
  while (rows.step()) {
    if (rows.column_int64(1) != 0) old.to_mark.push_back(rows.column_int64(0));
    if (rows.column_int64(2) != 0) old.to_delete.push_back(rows.column_int64(0));
  }
  return old;
}

// "[1,2,3]": a batch of ids as one bound parameter, read back by json_each.
std::string id_list(std::span<const std::int64_t> ids) {
  std::string out = "[";
  for (std::int64_t id : ids) {
    if (out.size() > 1) out += ',';
    out += std::to_string(id);
  }
  out += ']';
  return out;
}

void mark_junk(db::Connection& conn, const std::string& ids, const std::string& cutoff) {
  conn.prepare(fmt::format("UPDATE items SET is_junk=1 WHERE is_junk=0 AND id IN ({})", kBatchIds))
      .bind_all(ids, cutoff)
      .run();
}

// Children first: iocs, item_tags, artifacts and item_techniques have no
// delete action of their own.
void delete_items(db::Connection& conn, const std::string& ids, const std::string& cutoff) {
  for (std::string_view table : kItemChildTables) {
    conn.prepare(fmt::format("DELETE FROM {} WHERE item_id IN ({})", table, kBatchIds))
        .bind_all(ids, cutoff)
        .run();
  }
  conn.prepare(fmt::format("DELETE FROM items WHERE id IN ({})", kBatchIds))
      .bind_all(ids, cutoff)
      .run();
}

using BatchStep = void (*)(db::Connection&, const std::string&, const std::string&);

// Runs `step` over `ids` in batches, each in its own short write transaction
// that is run again while another writer holds the database. Between two
// batches the lock is left free for a moment, so that waiting writers of
// other connections get their turn.
void in_batches(db::Connection& conn, const std::vector<std::int64_t>& ids,
                const std::string& cutoff, const RetentionPace& pace, BatchStep step) {
  const std::span<const std::int64_t> all(ids);
  const std::size_t batch_size = std::max<std::size_t>(pace.batch_size, 1);
  for (std::size_t start = 0; start < all.size(); start += batch_size) {
    if (start > 0) pace.pause(kGapBetweenBatches);
    const std::string batch = id_list(all.subspan(start, std::min(batch_size, all.size() - start)));
    db::retry_while_busy([&] {
      db::Transaction transaction(conn);
      step(conn, batch, cutoff);
      transaction.commit();
    });
  }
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

void apply_retention(db::Connection& conn, system_clock::time_point now,
                     const RetentionPace& pace) {
  const std::string junk_cutoff = format_rfc3339(now - kJunkAge);
  const std::string delete_cutoff = format_rfc3339(now - kDeleteAge);
  const OldItems old = find_old_items(conn, junk_cutoff, delete_cutoff);
  in_batches(conn, old.to_mark, junk_cutoff, pace, mark_junk);
  // The STIX objects keep their "created" when the rows that gave it go.
  if (!old.to_delete.empty()) db::retry_while_busy([&] { publish::record_stix_identities(conn); });
  in_batches(conn, old.to_delete, delete_cutoff, pace, delete_items);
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

void run_reset_db(db::Connection& conn, LineWriter& out) {
  reset_database(conn);
  out.line("[+] Database reset (all data removed).");
}

}  // namespace zelvo::cli
