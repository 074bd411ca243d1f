#pragma once
// The article item store: rows of `items` written from feed entries and from
// fetched pages, with the indicators of their text.
//
// Stored times are RFC 3339 UTC texts ("2024-05-01T10:15:30+00:00", a fraction
// only when not zero). Every write runs in one "BEGIN IMMEDIATE" transaction,
// so concurrent writers on other connections wait for each other (up to the
// busy timeout) instead of failing half-way.

#include <optional>
#include <string>
#include <string_view>

#include "common/config/config_files.hpp"
#include "common/db/database.hpp"
#include "common/time/time_text.hpp"
#include "ingest/feeds/feed.hpp"

namespace zelvo::ingest {

// Stores one feed entry under its item URL, the link choose_entry_link()
// picks (an entry without one is not stored). A new row gets source (the
// metadata's publisher, else `source`), `source_url`, title, first author,
// published time (the entry's published, else updated, else `now`), `now` as
// first-seen time, country and confidence from the source metadata of the
// feed's host, and `content`; its indicators are extracted from `content`, or
// from the entry's title, summary and body when `content` is blank. An
// existing row takes the entry's published time only when it is earlier and
// the row was stored from the same `source_url` (another feed never moves an
// item's time); when its content is shorter than 400 characters and
// `content` is not blank, it takes `content` and its indicators. The lookup, the write and the
// indicators commit together or not at all. Throws db::Error. A failed
// indicator extraction does not undo the item.
void upsert_item(db::Connection& conn, std::string_view source, std::string_view source_url,
                 const FeedEntry& entry, const config::SourceMetaMap& source_meta, UtcTime now,
                 std::string_view content);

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
void insert_feed_item_in_transaction(db::Connection& conn, std::string_view source, std::string_view source_url,
                      std::string_view item_url, const std::optional<std::string>& title,
                      const std::optional<std::string>& author,
                      const std::optional<UtcTime>& published, UtcTime now,
                      std::string_view content);

}  // namespace zelvo::ingest
