#pragma once
// The feed model: one parsed RSS, Atom or JSON Feed document and its entries,
// as the feed parser yields them and the feed tasks and item store read them.

#include <optional>
#include <string>
#include <vector>

#include "common/time/time_text.hpp"

namespace zelvo::ingest {

struct Person {
  std::string name;
};

struct EntryLink {
  std::string href;
  std::optional<std::string> rel;  // absent when the document gives none
};

struct FeedEntry {
  // The entry's own id (guid, Atom id, rdf:about, JSON id); when the document
  // has none, a stable hash of its first link or title (see parse_feed).
  std::string id;
  std::optional<std::string> title;
  std::vector<Person> authors;
  std::vector<EntryLink> links;  // in document order
  std::optional<UtcTime> published;
  std::optional<UtcTime> updated;
  std::optional<std::string> summary;
  std::optional<std::string> content;  // the entry's own content body
};

struct ParsedFeed {
  std::optional<std::string> title;  // absent when missing or blank
  std::vector<FeedEntry> entries;    // in document order
  // Entries the parser could not read because it stopped at a limit (an
  // over-long tag or attribute, nesting too deep): one line each, saying
  // which entry and why ("entry 3 and any after it: ...", or "any
  // entries after entry 2: ..." when the parser stopped between entries), for
  // the caller to report with the feed's URL.
  std::vector<std::string> dropped;
  // Why the body ended before its document did (a truncated download), or
  // nothing. The entries read whole before the cut are kept; the caller
  // counts the read as failed and reports this with the feed's URL.
  std::optional<std::string> incomplete;
};

}  // namespace zelvo::ingest
