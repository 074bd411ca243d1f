#pragma once
// The recorded identities (stix_identities) of one state of a file, kept in
// memory for the curated pages, so a row's identity, and the time recorded
// for the id of a row not recorded yet, is a hash look-up instead of a seek
// in one of the table's indexes for every row of every page.
//
//   if (auto table = kept.find(key->identities)) table->find(type, value);
//   ... else each row joins the table, then:
//   if (kept.should_read(key->identities, rows))
//     kept.keep(key->identities, IdentityTable::read(conn));
//
// A table is kept under the key its own read transaction gave (see
// detail/snapshot_key.hpp: the schema version and the identities' change
// token), so it is used only by pages whose snapshot holds the same rows.
// Reading the table costs about as much as looking its rows up one by one,
// so pages read it only after pages of one state looked up four times as
// many rows as the last reading read; once the state holds still the table
// is read once.
//
// While the server records identities (a new state every commit) the
// recorder keeps the tables: a write transaction that began on a state whose
// table is kept, inserted rows and nothing else, and committed, made the
// state whose table is that one and those rows; both keys are read inside
// the transaction (see keep_written).
//
// The table the recorder made last is kept beside the one it was made
// from, whose texts it shares, for pages whose snapshot began before the
// commit; any other table kept lets the ones before go. A table of more than
// kKeptIdentityBytes is not kept; its rows are looked up in the file as
// before. Safe to use from many threads.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/db/statement_cache.hpp"

namespace zelvo::publish::detail {

// The most memory the kept identities of a file may take.
inline constexpr std::size_t kKeptIdentityBytes = std::size_t{32} << 20;

// A recorded identity as the table holds it.
struct KeptIdentity {
  std::string_view id;
  std::string_view created;
};

// A row of stix_identities as a recording inserted it.
struct IdentityRow {
  std::string type;
  std::string value;
  std::string id;
  std::string created;
};

class IdentityTable;

// What one reading of the table gave: the table (none when it was too
// large) and how many rows were read.
struct IdentityReading {
  std::shared_ptr<const IdentityTable> table;
  std::size_t rows = 0;
};

class IdentityTable {
 public:
  // Reads every row of stix_identities whose four columns are texts (a row
  // of another kind is no recorded identity to a page either) on `conn`,
  // inside the caller's read transaction; no table when they take more than
  // `max_bytes`. Database errors are thrown.
  static IdentityReading read(db::CachedConnection& conn,
                              std::size_t max_bytes = kKeptIdentityBytes);

  // This table with `added`, rows not in it; none when one of them is in it
  // already or the table would take more than `max_bytes`. The texts this
  // table holds are shared, not copied.
  std::shared_ptr<const IdentityTable> with(const std::vector<IdentityRow>& added,
                                            std::size_t max_bytes = kKeptIdentityBytes) const;

  std::optional<KeptIdentity> find(std::string_view type, std::string_view value) const;

  // Whether created_of answers as the file does: every row the reading met
  // was kept (a row of another kind may still be the one found by its id).
  bool answers_by_id() const { return every_row_kept_; }
  // The "created" recorded for the object `id` as the file gives it (the
  // row first in (type, value) order, as the id's index holds them); none
  // when no row has it.
  std::optional<std::string_view> created_of(std::string_view id) const;

  // How many tables were read in this process.
  static std::size_t reads_so_far();

  std::size_t size() const { return rows_; }

 private:
  // A row where its hash puts it. The slot holds the hash's upper half, so
  // another row's slot is passed over without reading its texts; the sizes
  // of a row's four texts lie just before them, so a row found costs its
  // slot and one place in the texts.
  struct Slot {
    std::uint32_t tag = 0;    // the upper half of the row's hash
    std::uint32_t chunk = 0;  // the chunk + 1; 0 for an empty slot
    std::uint32_t at = 0;     // the four sizes, then type, value, id and created
  };
  struct Row {
    std::string_view type;
    std::string_view value;
    std::string_view id;
    std::string_view created;
  };
  Row row_at(const Slot& slot) const;
  // The row of `slots` placed by `hash` for which `matches(row)` holds, if any.
  template <class Matches>
  std::optional<Row> probe(const std::vector<Slot>& slots, std::uint64_t hash,
                           Matches matches) const;
  // Writes one row's texts (`hash` is the hash of its type and value);
  // none when the table would pass `max_bytes`.
  std::optional<Slot> add(std::string_view type, std::string_view value, std::string_view id,
                          std::string_view created, std::uint64_t hash, std::size_t max_bytes);
  // Makes room for `rows` rows, placing the ones there are anew.
  void reserve(std::size_t rows);
  // Puts a row in its slot by its type and value (`hash` is their whole
  // hash), and by its id unless a row of the same id comes first.
  void place(const Slot& row, std::uint64_t hash);
  void place_by_id(const Slot& row);

  // The texts, never moved once written. A table writes only into the
  // chunks from `own_chunks_` on; the ones before are shared with the table
  // it was made from, which other threads read.
  std::vector<std::shared_ptr<std::string>> chunks_;
  std::size_t own_chunks_ = 0;
  std::vector<Slot> slots_;  // open addressing, at most half of them used
  std::vector<Slot> by_id_;  // the same by the row's id, one row per id
  bool every_row_kept_ = true;
  std::size_t rows_ = 0;
  std::size_t bytes_ = 0;
};

class KeptIdentities {
 public:
  // The table kept under `key`, if any.
  std::shared_ptr<const IdentityTable> find(const std::string& key) const;
  // Counts `rows` looked up in the file by a page of the state `key`;
  // true when that page should read the table now (and then keep it).
  bool should_read(const std::string& key, std::size_t rows);
  // Keeps the table read under `key` after should_read said so (an empty
  // reading when it failed).
  void keep(const std::string& key, IdentityReading reading);

  // Keeps a table read under `key` by the recorder.
  void keep_read(const std::string& key, std::shared_ptr<const IdentityTable> table);

  // For a write transaction that began on the state `before`, inserted
  // `added` into stix_identities and changed nothing else there, and
  // committed the state `after` (both keys read inside it): keeps the table
  // of `after`, made from the one kept for `before`. False when none is
  // kept for `before` or the new one would pass its bound.
  bool keep_written(const std::string& before, const std::string& after,
                    const std::vector<IdentityRow>& added);
  // Once a recording is done: lets the table a kept one was made from go.
  void let_earlier_go();

 private:
  using KeptTable = std::pair<std::string, std::shared_ptr<const IdentityTable>>;
  std::shared_ptr<const IdentityTable> find_locked(const std::string& key) const;
  // Keeps `table` as the last state's, beside the table of `made_from`
  // (the state it was made from) if kept; the others go into `dropped`,
  // freed after the lock is let go.
  void add_locked(const std::string& key, std::shared_ptr<const IdentityTable> table,
                  const std::string* made_from, std::vector<KeptTable>& dropped);

  mutable std::mutex mutex_;
  std::string key_;  // the state whose look-ups are counted
  std::size_t looked_up_ = 0;
  std::size_t last_read_rows_ = 0;
  bool reading_ = false;  // a page reads the table of `key_` now
  // The table of the last state kept, and the one it was made from.
  std::vector<KeptTable> tables_;
};

}  // namespace zelvo::publish::detail
