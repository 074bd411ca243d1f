#pragma once
// CVE and malware-family tags of one stored item: item_cves and item_malware
// rewritten so that they hold exactly what the item's text mentions.

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "common/db/database.hpp"
#include "common/db/statement_cache.hpp"

namespace zelvo::extract {

struct ItemTags {
  std::set<std::string> cves{};
  std::set<std::string> families{};
  friend bool operator==(const ItemTags&, const ItemTags&) = default;
};

// The CVE ids ("CVE-" in capitals, a four-digit year, four to seven digits)
// and the family names of `text`: each family of the tagging list matched as
// a whole word in any case (stored as listed), and every word made of a stem
// of at least three characters and one of the suffixes Loader, Stealer, RAT,
// Botnet, Wiper, Backdoor, Banker (stored as written).
ItemTags find_item_tags(std::string_view text);

// Reads the item's title, summary and content and replaces its item_cves and
// item_malware rows with the tags of that text, in one transaction. Throws
// db::NoRowError for an unknown id (nothing is touched); any later failure
// leaves the item's previous rows in place.
void tag_item_cves_and_families(db::Connection& conn, std::int64_t item_id);

// Replaces the item's item_cves and item_malware rows with `tags` through
// the connection's cached statements, inside the caller's transaction.
void store_item_tags(db::CachedConnection& conn, std::int64_t item_id, const ItemTags& tags);
// The text tagging reads for an item: title, summary and content, each
// NULL as "", joined with line feeds.
std::string tagged_text(std::string_view title, std::string_view summary, std::string_view content);
// The tagging job run off the caller's thread: opens its own connection to
// the database file (without the schema batch), tags the item and closes the
// connection. Open and tagging failures are thrown.
void run_item_tagging_blocking(const std::filesystem::path& db_path, std::int64_t item_id);

}  // namespace zelvo::extract
