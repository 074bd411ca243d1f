#pragma once
// Indicators of compromise in the free text of a stored item: public IPv4
// addresses, MD5, SHA-1 and SHA-256 digests and http(s) links.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/db/database.hpp"
#include "common/db/statement_cache.hpp"

namespace zelvo::extract {

// One indicator found in a text: its type ("ip", "md5", "sha1", "sha256",
// "url") and its value, a view into the text that was searched.
struct TextIoc {
  std::string_view type;
  std::string_view value;
  friend bool operator==(const TextIoc&, const TextIoc&) = default;
};

// The indicators of an already refanged text, in storing order: addresses,
// then MD5, SHA-1 and SHA-256 digests, then links, each kind left to right.
// Values keep the case and form in which they are written; repeats stay.
// Private and reserved addresses, page-furniture links and values the
// indicator check refuses for a character or their length are left out; a
// link is not held to the check's URL shape (see add_link in text_iocs.cpp).
std::vector<TextIoc> find_text_iocs(std::string_view refanged_text);

// Refangs `text`, finds its indicators and records each for the item with
// kInsertIocSql (ioc_store.hpp; first_seen_at given, ingested_at NULL), on the
// caller's connection and inside the caller's transaction if one is open.
// Returns the number of insert attempts: every indicator found counts once,
// whether it added a row, was already stored, or its insert failed. A failed
// insert (an unknown item, a busy database) is dropped without a message and
// leaves the caller's transaction open.
std::size_t extract_and_store_iocs(db::Connection& conn, std::int64_t item_id,
                                   std::string_view text, std::string_view first_seen_at);

// One indicator ready to store, owning its value.
struct FoundIoc {
  std::string_view type;  // one of the static type names
  std::string value;
  friend bool operator==(const FoundIoc&, const FoundIoc&) = default;
};

// What extract_and_store_iocs would store for `text`, found without touching
// the database: each distinct (type, value) once, in storing order.
std::vector<FoundIoc> find_storable_iocs(std::string_view text);

// An indicator whose insert failed alone, and why.
struct RefusedIoc {
  std::string_view type;
  std::string value;
  std::string error;
};

// Records `found` for the item with "INSERT OR IGNORE" through the
// connection's cached statement, inside the caller's transaction. An insert
// that fails alone (a trigger or CHECK refusing the value) undoes only
// itself: it is returned and the next indicator goes on. A failure of the
// database as a whole (db::is_database_failure), or one that ended the
// caller's transaction, is thrown as its db::Error.
std::vector<RefusedIoc> store_found_iocs(db::CachedConnection& conn, std::int64_t item_id,
                                         const std::vector<FoundIoc>& found,
                                         std::string_view first_seen_at);

}  // namespace zelvo::extract
