#include "publish/taxii_server/detail/kept_identities.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <functional>
#include <utility>

namespace zelvo::publish::detail {
namespace {

constexpr std::string_view kIdentities = "SELECT type, value, id, created FROM stix_identities";

// The texts are written into chunks of this size (a larger row into one of
// its own), so a chunk never moves once written and nothing is copied as
// the table grows.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

// Fewer look-ups than this never make a page read the table.
constexpr std::size_t kMinLookups = 1024;
// Look-ups per row of the last reading before the table is read again.
constexpr std::size_t kLookupsPerReadRow = 4;

std::atomic<std::size_t> table_reads{0};

std::size_t hash_of(std::string_view type, std::string_view value) {
  const std::size_t seed = std::hash<std::string_view>{}(value);
  return seed ^
         (std::hash<std::string_view>{}(type) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

std::string_view IdentityTable::text(const Entry& entry, std::size_t offset,
                                     std::size_t size) const {
  return std::string_view(chunks_[entry.chunk]).substr(entry.at + offset, size);
}

bool IdentityTable::add(std::string_view type, std::string_view value, std::string_view id,
                        std::string_view created, std::size_t max_bytes) {
  const std::size_t size = type.size() + value.size() + id.size() + created.size();
  bytes_ += size + sizeof(Entry) + 2 * sizeof(std::uint32_t);
  if (bytes_ > max_bytes || entries_.size() >= UINT32_MAX / 2) return false;
  if (chunks_.empty() || chunks_.back().size() + size > chunks_.back().capacity()) {
    chunks_.emplace_back().reserve(std::max(kChunkBytes, size));
  }
  std::string& chunk = chunks_.back();
  entries_.push_back({.chunk = static_cast<std::uint32_t>(chunks_.size() - 1),
                      .at = static_cast<std::uint32_t>(chunk.size()),
                      .type_size = static_cast<std::uint32_t>(type.size()),
                      .value_size = static_cast<std::uint32_t>(value.size()),
                      .id_size = static_cast<std::uint32_t>(id.size()),
                      .created_size = static_cast<std::uint32_t>(created.size())});
  chunk.append(type).append(value).append(id).append(created);
  return true;
}

void IdentityTable::index() {
  slots_.assign(std::bit_ceil(std::max<std::size_t>(2 * entries_.size(), 16)), 0);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& entry = entries_[i];
    std::size_t slot =
        hash_of(text(entry, 0, entry.type_size), text(entry, entry.type_size, entry.value_size)) &
        mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = static_cast<std::uint32_t>(i + 1);
  }
}

IdentityReading IdentityTable::read(db::CachedConnection& conn, std::size_t max_bytes) {
  table_reads.fetch_add(1);
  auto table = std::make_shared<IdentityTable>();
  db::CachedStatement rows = conn.prepare_cached(kIdentities);
  IdentityReading reading;
  while (rows->step()) {
    ++reading.rows;
    bool texts = true;
    for (int column = 0; column < 4; ++column) {
      texts = texts && rows->column_type(column) == db::ColumnType::Text;
    }
    if (!texts) continue;
    if (!table->add(rows->column_text(0), rows->column_text(1), rows->column_text(2),
                    rows->column_text(3), max_bytes)) {
      return reading;  // too large: nothing kept
    }
  }
  table->index();
  reading.table = std::move(table);
  return reading;
}

std::size_t IdentityTable::reads_so_far() { return table_reads.load(); }

std::optional<KeptIdentity> IdentityTable::find(std::string_view type,
                                                std::string_view value) const {
  if (slots_.empty()) return std::nullopt;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hash_of(type, value) & mask; slots_[slot] != 0;
       slot = (slot + 1) & mask) {
    const Entry& entry = entries_[slots_[slot] - 1];
    if (text(entry, 0, entry.type_size) == type &&
        text(entry, entry.type_size, entry.value_size) == value) {
      const std::size_t id_at = entry.type_size + entry.value_size;
      return KeptIdentity{.id = text(entry, id_at, entry.id_size),
                          .created = text(entry, id_at + entry.id_size, entry.created_size)};
    }
  }
  return std::nullopt;
}

std::shared_ptr<const IdentityTable> KeptIdentities::find(const std::string& key) const {
  const std::lock_guard lock(mutex_);
  return key == key_ ? table_ : nullptr;
}

bool KeptIdentities::should_read(const std::string& key, std::size_t rows) {
  std::shared_ptr<const IdentityTable> dropped;  // freed after the lock is let go
  const std::lock_guard lock(mutex_);
  if (key != key_) {
    key_ = key;
    dropped = std::move(table_);
    looked_up_ = 0;
    reading_ = false;
  }
  looked_up_ += rows;
  if (table_ || reading_ ||
      looked_up_ < std::max(kMinLookups, kLookupsPerReadRow * last_read_rows_)) {
    return false;
  }
  reading_ = true;
  return true;
}

void KeptIdentities::keep(const std::string& key, IdentityReading reading) {
  std::shared_ptr<const IdentityTable> dropped;
  const std::lock_guard lock(mutex_);
  last_read_rows_ = reading.rows;
  if (key != key_) return;  // the state moved on while the table was read
  reading_ = false;
  looked_up_ = 0;
  dropped = std::move(table_);
  table_ = std::move(reading.table);
}

}  // namespace zelvo::publish::detail
