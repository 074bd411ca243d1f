#pragma once
// The identities recorded in one database file (see
// publish/exports/stix_identities.hpp), held in memory for the curated
// pages. Looked up in the file, each row of a page on a large file reads a
// page of the identities table that the connection's cache no longer holds.
//
//   RecordedIdentities identities(16 << 20);
//   // inside the page's read transaction:
//   std::shared_ptr<const IdentityTable> table = identities.table_for(conn, file_key);
//   if (auto found = table ? table->find(type, value) : std::nullopt) ...
//   identities.note_looked_up(found_in_the_file_instead);
//
// A recorded identity never changes while its table lives: identities are
// only ever added, and a table dropped and made anew changes the file's
// schema version. So a table read at any earlier state of the file holds
// nothing false for a later one, whatever was recorded since; an identity
// it lacks is looked up in the file, and once many were found there the
// table is read again. A table holds as many identities as fit in its
// bytes; the file is asked for the others.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/db/statement_cache.hpp"
#include "common/time/time_text.hpp"

namespace zelvo::publish::detail {

// One recorded identity: the object's id as recorded, and its "created" read
// as a time (none when the recorded text is no time).
struct RecordedIdentity {
  std::string id;
  std::optional<UtcTime> created;
};

// The identities of one state of a file, compact: an id of the usual form
// takes its 16 bytes, a time 8. Immutable once read; safe to read from many
// threads.
class IdentityTable {
 public:
  // Reads the identities recorded in `conn`'s file (in its transaction, if
  // one is open), as many as fit in about `max_bytes`. A file without the
  // identities table gives an empty table; other database errors are thrown.
  static IdentityTable read(db::Connection& conn, std::size_t max_bytes);

  // The identity recorded for `value` of `type`, if the table holds it.
  std::optional<RecordedIdentity> find(std::string_view type, std::string_view value) const;

  std::size_t size() const { return size_; }
  std::size_t bytes() const { return records_.size() + slots_.size() * sizeof(std::uint64_t); }
  // False when identities were left out for want of room.
  bool whole() const { return whole_; }

 private:
  class Builder;
  const char* record_at(std::uint64_t slot) const;
  std::string records_;  // one record after another
  std::vector<std::uint64_t>
      slots_;  // by its key's hash: a tag of the hash and a record's offset + 1
  std::size_t size_ = 0;
  bool whole_ = true;
};

// The table of the file the server reads, shared by its read connections.
// Safe to use from many threads.
class RecordedIdentities {
 public:
  explicit RecordedIdentities(std::size_t max_bytes) : max_bytes_(max_bytes) {}

  // The table for `conn`'s file, keyed `file_key`, to be called inside the
  // page's read transaction: the one kept, or one read now when none is
  // kept for that file in its present schema, or when many identities were
  // found in the file since the kept one was read. None while another page
  // reads one and none is kept for the file.
  std::shared_ptr<const IdentityTable> table_for(db::CachedConnection& conn,
                                                 const std::string& file_key);

  // Tells that a page found `count` identities in the file that the table
  // it read through lacked.
  void note_looked_up(std::size_t count);

  // How many identities pages found in the file since the kept table was
  // read.
  std::size_t looked_up_since_read() const;

 private:
  struct Kept {
    std::string file_key;
    std::int64_t schema_version = 0;
    std::shared_ptr<const IdentityTable> table;
    std::size_t looked_up = 0;  // identities found in the file since it was read

    // Whether `table` is the one of the file `key` in schema `schema`.
    bool of(const std::string& key, std::int64_t schema) const;
    // Whether so many identities were found in the file since that it is
    // worth reading again.
    bool incomplete() const;
  };

  std::size_t max_bytes_;
  std::mutex reading_;        // held while a table is read
  mutable std::mutex mutex_;  // guards kept_
  Kept kept_;
};

}  // namespace zelvo::publish::detail
