#pragma once
// Feed entries stored by the run's one writer. Everything that does not
// need the database is worked out beforehand, away from the write lock
// (ready_entry): the item's values, its indicators and the tags a new item
// gets. The writer then stores it (store_ready_entry) with the statements
// its connection keeps, inside the writer's open transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/config/config_files.hpp"
#include "common/db/statement_cache.hpp"
#include "common/time/time_text.hpp"
#include "extract/cve_family_tagging.hpp"
#include "extract/text_iocs.hpp"
#include "ingest/feeds/feed.hpp"

namespace zelvo::ingest {

struct ReadyEntry {
  std::string item_url;                 // choose_entry_link of the entry
  std::string title;                    // the entry's title, else ""
  std::optional<std::string> author{};  // the first author's name
  std::string published;                // time text of published, else updated, else `now`
  std::string content;
  // The indicators of a new row: those of
  // `content` (with the searched side text, see below), else (blank) of the
  // entry's title, summary and body.
  std::vector<extract::FoundIoc> iocs{};
  // The tags of a new row (title, no summary, `content`, and `side_tags`),
  // when asked for.
  std::optional<extract::ItemTags> new_item_tags{};
  // The tags of what the page holds beside `content` (its tables and code:
  // CVE ids in indicator tables and rule messages), which are not stored
  // with the item but are its tags all the same.
  extract::ItemTags side_tags{};
};

// The entry made ready to store; none when it has no link. Its indicators
// are those of `searched` (the content and what the page holds beside it;
// the content alone when omitted), else, when that is blank, of the entry's
// title, summary and body. Its tags, when asked for, are those of its title
// and content and of `side_text` (what the page holds beside the content).
std::optional<ReadyEntry> ready_entry(const FeedEntry& entry, std::string content,
                                      std::string_view searched, std::string_view side_text,
                                      UtcTime now, bool with_tags);
std::optional<ReadyEntry> ready_entry(const FeedEntry& entry, std::string content, UtcTime now,
                                      bool with_tags);

// What storing a ready entry did.
struct StoredEntry {
  std::int64_t item_id = 0;
  bool inserted = false;  // a new row (whose tags are new_item_tags)
  // Indicators whose insert failed alone; the item's others are stored.
  std::vector<extract::RefusedIoc> refused_iocs{};
};

// Stores a ready entry on the writer's connection, inside its open
// transaction, under its item URL. A new row gets source (the metadata's
// publisher, else `source`), `source_url`, title, first author, published
// time, `now` as first-seen time, country and confidence from the source
// metadata of the feed's host, and the content. An existing row takes the
// entry's published time only when it is earlier and the row was stored
// from the same `source_url` (another feed never moves an item's time); when
// its content is shorter than 400 characters and the entry's content is not
// blank, it takes the content and its indicators. The indicators are stored
// one by one (an insert that fails alone is returned in refused_iocs). Throws db::Error when the
// row cannot be stored (nothing of it stays then) or the database as a whole fails.
StoredEntry store_ready_entry(db::CachedConnection& conn, std::string_view source,
                              std::string_view source_url, const config::SourceMetaMap& meta,
                              UtcTime now, const ReadyEntry& entry);

// The tags of a stored item, read from what is stored (title, summary,
// content), with the entry's side_tags; for a refreshed item whose stored
// texts are still those of `entry`, new_item_tags are reused.
extract::ItemTags stored_item_tags(db::CachedConnection& conn, std::int64_t item_id,
                                   const ReadyEntry& entry);

}  // namespace zelvo::ingest
