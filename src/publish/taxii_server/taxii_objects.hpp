#pragma once
// The objects of the TAXII server's two collections, one page per request.
//
// The curated collection serves every indicator whose enrichment counted more
// than 2 VirusTotal hits, mapped to STIX 2.1 on each request: an "indicator"
// with a STIX pattern for ip (ipv4-addr, or ipv6-addr when the value holds
// ':'), domain, url, email, md5, sha1 and sha256 rows, a "vulnerability" for
// a cve row, written as text by the bundle export's builder (publish/
// exports/stix_object.hpp) straight into the page. A served indicator carries the one
// label "malicious-activity" and names the MD5 hash bare; neither kind
// carries the export's enrichment figures, first sight or indicator name. A
// value stored for several items, or in several spellings of one object, is
// one object, served at its first row, whether its identity is recorded or
// not (see publish/exports/stix_spellings.hpp). An object's id is made from
// its row's type and the value it shows; "created" and "valid_from" are the
// recorded time of its identity, or for one not recorded yet the time its
// recording will give it (see publish/exports/stix_identities.hpp),
// "modified" the later of that and its enrichment time, so the same value
// gives the same object in every answer and every export, also from a file
// that cannot be written. Timestamps are UTC with milliseconds and "Z".
//
// The OSINT collection serves the stored STIX "indicator" objects that
// taxii-ingest pulled, read again through the outside-JSON reader and
// re-encoded compactly with their keys sorted; a stored text that reader
// refuses or that is not a JSON object is skipped and reported, never
// served.
//
// Pages follow the row ids of the source table: a page holds the first
// `limit` objects after the cursor, and when another object follows the
// envelope says "more": true and carries a "next" token that continues after
// the row of the page's last object. The token is opaque to clients.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/core/skip_reporter.hpp"
#include "common/db/statement_cache.hpp"
#include "common/time/time_text.hpp"
#include "publish/exports/stix_spellings.hpp"
#include "publish/taxii_server/detail/kept_identities.hpp"
#include "publish/taxii_server/detail/snapshot_key.hpp"
#include "publish/taxii_server/taxii_server_settings.hpp"

namespace zelvo::publish {

inline constexpr std::string_view kCuratedCollectionId = "zelvo-public-iocs";
inline constexpr std::string_view kOsintCollectionId = "osint-taxii-iocs";

// The requested limit (or the default 1000) kept between 1 and 5000.
std::uint32_t clamp_objects_limit(std::optional<std::uint32_t> requested);

// The "next" token that continues after row `row_id`, and its reading; none
// for a text that is not a token.
std::string next_token(std::int64_t row_id);
std::optional<std::int64_t> parse_next_token(std::string_view token);

// One page request of a collection's objects.
struct ObjectsPage {
  std::string_view collection;
  std::uint32_t limit = kDefaultObjectsLimit;  // already clamped
  std::int64_t after_row = 0;                  // 0: from the start
};

// The spelling groups of the indicator rows, and whether identities are
// recorded in the file, read once per state of those rows and shared by the
// connections that read it (see the server's read connections): kept under
// the key their snapshot gave (see detail/snapshot_key.hpp), so a commit
// that records identities only leaves them as they are. The groups of the
// two most recent states are kept, so pages still reading the one before a
// commit do not take the groups of the one after from each other. Safe to
// use from many threads.
class SharedSpellings {
 public:
  struct Groups {
    StixSpellings spellings;
    bool has_identities = false;
  };

  // The groups kept under `key`, else the ones `read()` gives, kept under
  // it. Pages that find none wait for one read instead of each making a
  // copy of its own.
  std::shared_ptr<const Groups> groups_for(
      const std::string& key, const std::function<std::shared_ptr<const Groups>()>& read);

 private:
  std::shared_ptr<const Groups> find(const std::string& key) const;

  std::mutex reading_;
  mutable std::mutex mutex_;
  std::deque<std::pair<std::string, std::shared_ptr<const Groups>>> kept_;  // the newest last
};

// What curated pages keep between requests on one connection: the spelling
// groups in `shared` and the recorded identities in `identities` (none: of
// its own), and how the connection's snapshots are keyed. Used by one
// request at a time, on one connection.
class CuratedCache {
 public:
  explicit CuratedCache(std::shared_ptr<SharedSpellings> shared = nullptr,
                        std::shared_ptr<detail::KeptIdentities> identities = nullptr);
  ~CuratedCache();
  CuratedCache(const CuratedCache&) = delete;
  CuratedCache& operator=(const CuratedCache&) = delete;

  // The key of the snapshot of `conn`'s open read transaction; none when
  // nothing read from the file may be kept.
  std::optional<detail::SnapshotKey> snapshot_key(db::CachedConnection& conn);

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// The envelope text of one page: {"objects":[...],"more":false} or, when an
// object follows, {"objects":[...],"more":true,"next":"..."}, written straight
// into one buffer. A page holds `limit` objects unless it is the last one:
// rows that give no object (a spelling served at another row, a stored text
// not served) do not count. A collection id other than the two gives an
// empty envelope. The statements are prepared once per connection and kept
// with it; a kept statement that no longer prepares (a table dropped since)
// reads as one that cannot be prepared. Database errors are thrown; skipped
// rows are reported on `skips`. A curated page reads its spelling groups and
// its rows in one read transaction (the caller's, when one is open), keeps
// the groups in `cache` (none: a cache of its own), calls `between_reads`
// (when given; tests) between the groups and the rows, and `on_unrecorded`
// (when given) after it met values whose identity is not recorded yet or
// spellings whose key is not filled in yet, or found no change tokens in the
// file; it never writes. The envelope is
// written into `buffer` (emptied first), so the memory of an earlier answer
// can be used again.
std::string objects_envelope(db::CachedConnection& conn, const ObjectsPage& page,
                             const SkipReporter& skips, CuratedCache* cache = nullptr,
                             const std::function<void()>& on_unrecorded = {},
                             const std::function<void()>& between_reads = {},
                             std::string buffer = {});

}  // namespace zelvo::publish
