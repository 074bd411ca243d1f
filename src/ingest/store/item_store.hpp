#pragma once
// The page item store: rows of `items` written from fetched pages and
// reports. (Feed entries are stored by the run's writer, ready_entry.hpp.)
//
// Stored times are RFC 3339 UTC texts ("2024-05-01T10:15:30+00:00", a fraction
// only when not zero). Every write runs in one "BEGIN IMMEDIATE" transaction,
// so concurrent writers on other connections wait for each other (up to the
// busy timeout) instead of failing half-way.

#include <optional>
#include <string>
#include <string_view>

#include "common/db/database.hpp"
#include "common/time/time_text.hpp"

namespace zelvo::ingest {

// Stores one fetched page or report under `item_url`: a new row gets source,
// source URL, trimmed title and author (empty when absent), the published
// time (NULL when absent), `now` as first-seen time and `content`; an
// existing row takes the new title, author and published time (when there is
// one), and the new content unless that is blank: a page that yields no text
// this time keeps the text stored before. Throws db::Error.
void insert_feed_item(db::Connection& conn, std::string_view source, std::string_view source_url,
                      std::string_view item_url, const std::optional<std::string>& title,
                      const std::optional<std::string>& author,
                      const std::optional<UtcTime>& published, UtcTime now,
                      std::string_view content);

// insert_feed_item inside the caller's open transaction (none of its own), so
// that what the caller stores with the item commits with it or not at all.
void insert_feed_item_in_transaction(db::Connection& conn, std::string_view source,
                                     std::string_view source_url, std::string_view item_url,
                                     const std::optional<std::string>& title,
                                     const std::optional<std::string>& author,
                                     const std::optional<UtcTime>& published, UtcTime now,
                                     std::string_view content);

}  // namespace zelvo::ingest
