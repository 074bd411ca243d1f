/*
 * Keeps in-memory copies of the stix_identities table, each filed under the key of the database
 * state it shows, so pages can find a row's id and created time by type and value, or a created
 * time by id, without a query. IdentityTable packs each row's four texts into chunks shared
 * between copies and indexes them in two open-addressing arrays of slots: one by (type, value) and
 * one by id. with() derives the table of a committed batch from the table before it.
 * KeptIdentities holds at most two tables under a mutex and uses should_read to decide when enough
 * look-ups under one key justify reading a whole table.
 */
#include "publish/taxii_server/detail/kept_identities.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <functional>
#include <tuple>
#include <utility>

namespace zelvo::publish::detail {
namespace {

// read() takes the columns by index 0 to 3 in this order, and a row is kept only when all four are
// text.
constexpr std::string_view kIdentities = "SELECT type, value, id, created FROM stix_identities";

// The texts are written into chunks of this size (a larger row into one of
// its own), so a chunk never moves once written and nothing is copied as
// the table grows.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

// Fewer look-ups than this never make a page read the table.
constexpr std::size_t kMinLookups = 1024;
// Look-ups per row of the last reading before the table is read again.
constexpr std::size_t kLookupsPerReadRow = 4;

// Counts every IdentityTable::read in the process; reads_so_far reports it.
std::atomic<std::size_t> table_reads{0};

// The low bits pick the first slot and the high 32 bits become the slot's tag. The value's hash is
// mixed in twice, so the result depends on which text is the type and which is the value.
std::uint64_t hash_of(std::string_view type, std::string_view value) {
  const std::size_t seed = std::hash<std::string_view>{}(value);
  return seed ^
         (std::hash<std::string_view>{}(type) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

// A row is four uint32 sizes (type, value, id, created) followed by the four texts back to back.
// Chunk numbers are 1-based because chunk 0 marks an empty slot.
IdentityTable::Row IdentityTable::row_at(const Slot& slot) const {
  const char* at = chunks_[slot.chunk - 1]->data() + slot.at;
  std::uint32_t sizes[4];
  std::memcpy(sizes, at, sizeof sizes);
  at += sizeof sizes;
  Row row;
  row.type = std::string_view(at, sizes[0]);
  row.value = std::string_view(at += sizes[0], sizes[1]);
  row.id = std::string_view(at += sizes[1], sizes[2]);
  row.created = std::string_view(at + sizes[2], sizes[3]);
  return row;
}

std::optional<IdentityTable::Slot> IdentityTable::add(std::string_view type, std::string_view value,
                                                      std::string_view id, std::string_view created,
                                                      std::uint64_t hash, std::size_t max_bytes) {
  const std::uint32_t sizes[4] = {
      static_cast<std::uint32_t>(type.size()), static_cast<std::uint32_t>(value.size()),
      static_cast<std::uint32_t>(id.size()), static_cast<std::uint32_t>(created.size())};
  const std::size_t size = sizeof sizes + type.size() + value.size() + id.size() + created.size();
  // For example, texts of 9, 40, 45 and 24 bytes take 16 + 118 = 134 chunk bytes, plus the slots.
  // The row is charged before the check, and callers drop a table that refuses one.
  bytes_ += size + 4 * sizeof(Slot);  // two slots by type and value, two by id
  if (bytes_ > max_bytes || rows_ >= UINT32_MAX / 4) return std::nullopt;
  // A new chunk starts when every chunk present is one with() inherited (counted in own_chunks_)
  // or when the row would pass the last chunk's reserved capacity. The string therefore never
  // reallocates, which would move texts that slots and views point into.
  if (chunks_.size() == own_chunks_ || chunks_.back()->size() + size > chunks_.back()->capacity()) {
    chunks_.push_back(std::make_shared<std::string>());
    chunks_.back()->reserve(std::max(kChunkBytes, size));
  }
  std::string& chunk = *chunks_.back();
  // The chunk is recorded as the new chunk count, its 1-based index.
  const Slot row{.tag = static_cast<std::uint32_t>(hash >> 32),
                 .chunk = static_cast<std::uint32_t>(chunks_.size()),
                 .at = static_cast<std::uint32_t>(chunk.size())};
  chunk.append(reinterpret_cast<const char*>(sizes), sizeof sizes);
  chunk.append(type).append(value).append(id).append(created);
  return row;
}

// Needs a power-of-two slots_ with a free slot; reserve keeps it at most half full. Linear probing
// starts at the hash's low bits, and each placed row also enters the id index.
void IdentityTable::place(const Slot& row, std::uint64_t hash) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = hash & mask;
  while (slots_[slot].chunk != 0) slot = (slot + 1) & mask;
  slots_[slot] = row;
  ++rows_;
  place_by_id(row);
}

void IdentityTable::place_by_id(const Slot& row) {
  const Row placed = row_at(row);
  const std::uint64_t hash = std::hash<std::string_view>{}(placed.id);
  Slot by_id = row;
  by_id.tag = static_cast<std::uint32_t>(hash >> 32);
  const std::size_t mask = by_id_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    Slot& slot = by_id_[at];
    if (slot.chunk == 0) {
      slot = by_id;
      return;
    }
    if (slot.tag != by_id.tag) continue;
    const Row there = row_at(slot);
    if (there.id != placed.id) continue;
    // When two rows share an id, the one with the smaller (type, value) keeps the id slot, so the
    // index is the same in whatever order rows were placed.
    if (std::tie(placed.type, placed.value) < std::tie(there.type, there.value)) slot = by_id;
    return;
  }
}

void IdentityTable::reserve(std::size_t rows) {
  // For example, 100 rows need 200 slots, rounded up to 256 (never fewer than 16). Both indexes
  // are rebuilt from the old slots, since place fills by_id_ too.
  if (2 * rows <= slots_.size()) return;
  const std::size_t size = std::bit_ceil(std::max<std::size_t>(2 * rows, 16));
  std::vector<Slot> placed = std::exchange(slots_, std::vector<Slot>(size));
  by_id_.assign(size, Slot{});
  rows_ = 0;
  for (const Slot& slot : placed) {
    if (slot.chunk == 0) continue;
    const Row row = row_at(slot);
    place(slot, hash_of(row.type, row.value));
  }
}

std::shared_ptr<const IdentityTable> IdentityTable::with(const std::vector<IdentityRow>& added,
                                                         std::size_t max_bytes) const {
  // The copy shares chunk pointers, not texts. own_chunks_ makes new rows go into fresh chunks, so
  // the source table stays unchanged for pages still reading it.
  auto table = std::make_shared<IdentityTable>(*this);
  table->own_chunks_ = table->chunks_.size();
  table->reserve(rows_ + added.size());
  for (const IdentityRow& row : added) {
    // A row already present fails the whole copy, and keep_written then reports false.
    if (table->find(row.type, row.value)) return nullptr;
    const std::uint64_t hash = hash_of(row.type, row.value);
    const std::optional<Slot> slot =
        table->add(row.type, row.value, row.id, row.created, hash, max_bytes);
    if (!slot) return nullptr;
    table->place(*slot, hash);
  }
  return table;
}

// Rows go into the chunks first and are placed only after the last one, so the indexes are sized
// once for the final count.
IdentityReading IdentityTable::read(db::CachedConnection& conn, std::size_t max_bytes) {
  table_reads.fetch_add(1);
  auto table = std::make_shared<IdentityTable>();
  db::CachedStatement rows = conn.prepare_cached(kIdentities);
  IdentityReading reading;
  std::vector<std::pair<Slot, std::uint64_t>> read_rows;  // and its hash
  while (rows->step()) {
    ++reading.rows;
    bool texts = true;
    for (int column = 0; column < 4; ++column) {
      texts = texts && rows->column_type(column) == db::ColumnType::Text;
    }
    if (!texts) {
      // A row with a non-text column is skipped, but reading.rows still counts it.
      table->every_row_kept_ = false;
      continue;
    }
    const std::string type = rows->column_text(0);
    const std::string value = rows->column_text(1);
    const std::uint64_t hash = hash_of(type, value);
    const std::optional<Slot> row =
        table->add(type, value, rows->column_text(2), rows->column_text(3), hash, max_bytes);
    // reading.rows then counts only the rows stepped through so far.
    if (!row) return reading;  // too large: nothing kept
    read_rows.emplace_back(*row, hash);
  }
  table->reserve(read_rows.size());
  for (const auto& [row, hash] : read_rows) table->place(row, hash);
  reading.table = std::move(table);
  return reading;
}

std::size_t IdentityTable::reads_so_far() { return table_reads.load(); }

template <class Matches>
std::optional<IdentityTable::Row> IdentityTable::probe(const std::vector<Slot>& slots,
                                                       std::uint64_t hash, Matches matches) const {
  if (slots.empty()) return std::nullopt;
  const auto tag = static_cast<std::uint32_t>(hash >> 32);
  const std::size_t mask = slots.size() - 1;
  // The scan stops at the first empty slot, which exists because reserve keeps the slots at most
  // half full. Comparing tags first avoids reading the texts of most non-matching slots.
  for (std::size_t at = hash & mask; slots[at].chunk != 0; at = (at + 1) & mask) {
    if (slots[at].tag != tag) continue;
    const Row row = row_at(slots[at]);
    if (matches(row)) return row;
  }
  return std::nullopt;
}

std::optional<KeptIdentity> IdentityTable::find(std::string_view type,
                                                std::string_view value) const {
  const std::optional<Row> row = probe(slots_, hash_of(type, value), [&](const Row& row) {
    return row.type == type && row.value == value;
  });
  if (!row) return std::nullopt;
  return KeptIdentity{.id = row->id, .created = row->created};
}

std::optional<std::string_view> IdentityTable::created_of(std::string_view id) const {
  const std::optional<Row> row = probe(by_id_, std::hash<std::string_view>{}(id),
                                       [&](const Row& row) { return row.id == id; });
  if (!row) return std::nullopt;
  return row->created;
}

// A linear scan, since add_locked leaves at most two tables.
std::shared_ptr<const IdentityTable> KeptIdentities::find_locked(const std::string& key) const {
  for (const auto& [kept_key, table] : tables_) {
    if (kept_key == key) return table;
  }
  return nullptr;
}

std::shared_ptr<const IdentityTable> KeptIdentities::find(const std::string& key) const {
  const std::lock_guard lock(mutex_);
  return find_locked(key);
}

// Look-ups are counted per key, and the count starts over when the key changes. It returns true
// once, until keep() arrives, when no table is kept and at least max(1024, 4 × rows of the last
// reading) rows were looked up. For example, a last reading of 10,000 rows needs 40,000 look-ups.
bool KeptIdentities::should_read(const std::string& key, std::size_t rows) {
  const std::lock_guard lock(mutex_);
  if (key != key_) {
    key_ = key;
    looked_up_ = 0;
    reading_ = false;
  }
  looked_up_ += rows;
  if (reading_ || find_locked(key) ||
      looked_up_ < std::max(kMinLookups, kLookupsPerReadRow * last_read_rows_)) {
    return false;
  }
  reading_ = true;
  return true;
}

// dropped is declared before the lock, so the tables it takes are freed only after the mutex is
// released.
void KeptIdentities::keep(const std::string& key, IdentityReading reading) {
  std::vector<KeptTable> dropped;  // freed after the lock is let go
  const std::lock_guard lock(mutex_);
  // Set even for a stale key, so the next threshold uses the latest table size.
  last_read_rows_ = reading.rows;
  if (key != key_) return;  // the state moved on while the table was read
  reading_ = false;
  looked_up_ = 0;
  if (reading.table) add_locked(key, std::move(reading.table), nullptr, dropped);
}

void KeptIdentities::keep_read(const std::string& key, std::shared_ptr<const IdentityTable> table) {
  std::vector<KeptTable> dropped;
  const std::lock_guard lock(mutex_);
  add_locked(key, std::move(table), nullptr, dropped);
}

bool KeptIdentities::keep_written(const std::string& before, const std::string& after,
                                  const std::vector<IdentityRow>& added) {
  // find locks only for the look-up, and with() runs unlocked.
  const std::shared_ptr<const IdentityTable> base = find(before);
  if (!base) return false;
  // Made outside the lock: pages look tables up meanwhile.
  std::shared_ptr<const IdentityTable> table = base->with(added);
  if (!table) return false;
  std::vector<KeptTable> dropped;
  const std::lock_guard lock(mutex_);
  add_locked(after, std::move(table), &before, dropped);
  return true;
}

// The front is the table the newest one was made from, since add_locked appends.
void KeptIdentities::let_earlier_go() {
  std::vector<KeptTable> dropped;
  const std::lock_guard lock(mutex_);
  if (tables_.size() < 2) return;
  dropped.push_back(std::move(tables_.front()));
  tables_.erase(tables_.begin());
}

void KeptIdentities::add_locked(const std::string& key, std::shared_ptr<const IdentityTable> table,
                                const std::string* made_from, std::vector<KeptTable>& dropped) {
  if (find_locked(key)) return;
  for (KeptTable& kept : tables_) {
    // Every table except the one it was made from moves out, leaving empty entries that are erased
    // next; afterwards at most that table and the new one remain.
    if (!made_from || kept.first != *made_from) dropped.push_back(std::move(kept));
  }
  std::erase_if(tables_, [&](const KeptTable& kept) { return !kept.second; });
  tables_.emplace_back(key, std::move(table));
}

}  // namespace zelvo::publish::detail
