#include "publish/taxii_server/detail/recorded_identities.hpp"

#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>

#include "publish/exports/stix_vocabulary.hpp"

namespace zelvo::publish::detail {
namespace {

constexpr std::string_view kEveryIdentity = "SELECT type, value, id, created FROM stix_identities";

// Until a table holds this many identities, finding as many in the file
// is not worth reading it again; past it, finding half as many is.
constexpr std::size_t kFewLookUps = 1024;

// How an id is kept: as written, or as the 16 bytes of the UUID after one
// of the two prefixes the system writes.
enum IdForm : char { kIdAsWritten = 0, kIndicatorId = 1, kVulnerabilityId = 2 };
constexpr std::array<std::string_view, 3> kIdPrefixes = {"", "indicator--", "vulnerability--"};

constexpr std::size_t kUuidText = 36;
constexpr std::size_t kUuidBytes = 16;
constexpr std::string_view kHexDigits = "0123456789abcdef";

bool is_hyphen_position(std::size_t at) { return at == 8 || at == 13 || at == 18 || at == 23; }

int hex_digit_value(char c) {
  const std::size_t at = kHexDigits.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// The 16 bytes of a UUID written in lower case with its four hyphens; none
// for any other text, which is kept as written so it reads back the same.
std::optional<std::array<unsigned char, kUuidBytes>> uuid_bytes(std::string_view text) {
  if (text.size() != kUuidText) return std::nullopt;
  std::array<unsigned char, kUuidBytes> bytes{};
  std::size_t digit = 0;
  for (std::size_t at = 0; at < kUuidText; ++at) {
    if (is_hyphen_position(at)) {
      if (text[at] != '-') return std::nullopt;
      continue;
    }
    const int value = hex_digit_value(text[at]);
    if (value < 0) return std::nullopt;
    bytes[digit / 2] = static_cast<unsigned char>(bytes[digit / 2] * 16 + value);
    ++digit;
  }
  return bytes;
}

// Written into a buffer of its own and appended at once: every curated row
// served through the table writes one.
void append_uuid_text(std::string& out, const char* bytes) {
  std::array<char, kUuidText> text{};
  for (std::size_t at = 0, byte = 0; byte < kUuidBytes; ++byte) {
    if (is_hyphen_position(at)) text[at++] = '-';
    const auto value = static_cast<unsigned char>(bytes[byte]);
    text[at++] = kHexDigits[value >> 4];
    text[at++] = kHexDigits[value & 0xf];
  }
  out.append(text.data(), text.size());
}

template <class T>
void append_raw(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof(value));
}

template <class T>
T read_raw(const char*& at) {
  T value;
  std::memcpy(&value, at, sizeof(value));
  at += sizeof(value);
  return value;
}

std::size_t key_hash(std::string_view type, std::string_view value) {
  const std::size_t of_value = std::hash<std::string_view>{}(value);
  const std::size_t of_type = std::hash<std::string_view>{}(type);
  return of_value ^ (of_type + 0x9e3779b97f4a7c15ULL + (of_value << 6) + (of_value >> 2));
}

// Slots for `count` records, at most two thirds of them taken.
std::size_t slot_count(std::size_t count) { return std::bit_ceil(count + count / 2 + 1); }

// A slot holds the upper half of its key's hash, so a look-up passes other
// keys without reading their records, and its record's offset + 1 (0: empty).
std::uint64_t hash_tag(std::size_t hash) { return static_cast<std::uint64_t>(hash) >> 32; }
std::uint64_t slot_tag(std::uint64_t slot) { return slot >> 32; }
std::uint64_t slot_value(std::size_t hash, std::uint32_t offset) {
  return (hash_tag(hash) << 32) | (std::uint64_t{offset} + 1);
}

int64_t schema_version(db::CachedConnection& conn) {
  db::CachedStatement version = conn.prepare_cached("PRAGMA schema_version");
  return version->step() ? version->column_int64(0) : 0;
}

}  // namespace

// A record: the type's length (1 byte) and the value's (4), both texts, the
// id's form (1) and its 16 bytes or its length (4) and text, whether a time
// follows (1) and its nanoseconds since the epoch (8).
class IdentityTable::Builder {
 public:
  explicit Builder(std::size_t max_bytes)
      : max_bytes_(std::min<std::size_t>(max_bytes, std::numeric_limits<std::uint32_t>::max())) {}

  // Adds one identity; false, and nothing added, when it does not fit.
  bool add(std::string_view type, std::string_view value, std::string_view id,
           const std::optional<UtcTime>& created) {
    // No type is that long; such a record is left to the look-up in the file.
    if (type.size() > std::numeric_limits<std::uint8_t>::max()) return true;
    const std::size_t mark = table_.records_.size();
    std::string& out = table_.records_;
    append_raw(out, static_cast<std::uint8_t>(type.size()));
    append_raw(out, static_cast<std::uint32_t>(value.size()));
    out += type;
    out += value;
    append_id(out, id);
    out += static_cast<char>(created.has_value());
    if (created) append_raw(out, static_cast<std::int64_t>(created->time_since_epoch().count()));
    if (out.size() + slot_count(offsets_.size() + 1) * sizeof(std::uint64_t) > max_bytes_) {
      out.resize(mark);
      return false;
    }
    offsets_.push_back(static_cast<std::uint32_t>(mark));
    return true;
  }

  IdentityTable finish(bool whole) && {
    table_.records_.shrink_to_fit();
    table_.slots_.assign(slot_count(offsets_.size()), 0);
    const std::size_t mask = table_.slots_.size() - 1;
    for (const std::uint32_t offset : offsets_) {
      const char* at = table_.records_.data() + offset;
      const auto type_size = read_raw<std::uint8_t>(at);
      const auto value_size = read_raw<std::uint32_t>(at);
      const std::size_t hash = key_hash({at, type_size}, {at + type_size, value_size});
      std::size_t slot = hash & mask;
      while (table_.slots_[slot] != 0) slot = (slot + 1) & mask;
      table_.slots_[slot] = slot_value(hash, offset);
    }
    table_.size_ = offsets_.size();
    table_.whole_ = whole;
    return std::move(table_);
  }

 private:
  static void append_id(std::string& out, std::string_view id) {
    for (const IdForm form : {kIndicatorId, kVulnerabilityId}) {
      const std::string_view prefix = kIdPrefixes[form];
      if (!id.starts_with(prefix)) continue;
      if (const auto bytes = uuid_bytes(id.substr(prefix.size()))) {
        out += static_cast<char>(form);
        out.append(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        return;
      }
    }
    out += static_cast<char>(kIdAsWritten);
    append_raw(out, static_cast<std::uint32_t>(id.size()));
    out += id;
  }

  std::size_t max_bytes_;
  IdentityTable table_;
  std::vector<std::uint32_t> offsets_;
};

IdentityTable IdentityTable::read(db::Connection& conn, std::size_t max_bytes) {
  Builder builder(max_bytes);
  std::optional<db::Statement> rows;
  try {
    rows.emplace(conn.prepare(kEveryIdentity));
  } catch (const db::Error& error) {
    if (!db::is_sql_error(error)) throw;
    return std::move(builder).finish(true);  // nothing recorded yet
  }
  while (rows->step()) {
    // A page takes an identity whose id and time are texts; any other row
    // reads as none recorded, there and here.
    bool texts = true;
    for (int column = 0; column < 4; ++column) {
      texts = texts && rows->column_type(column) == db::ColumnType::Text;
    }
    if (!texts) continue;
    if (!builder.add(rows->column_text(0), rows->column_text(1), rows->column_text(2),
                     read_stored_time(rows->column_text(3)))) {
      return std::move(builder).finish(false);
    }
  }
  return std::move(builder).finish(true);
}

const char* IdentityTable::record_at(std::uint64_t slot) const {
  return records_.data() + ((slot & 0xffffffffU) - 1);
}

std::optional<RecordedIdentity> IdentityTable::find(std::string_view type,
                                                    std::string_view value) const {
  if (size_ == 0) return std::nullopt;
  const std::size_t mask = slots_.size() - 1;
  const std::size_t hash = key_hash(type, value);
  for (std::size_t slot = hash & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
    if (slot_tag(slots_[slot]) != hash_tag(hash)) continue;
    const char* at = record_at(slots_[slot]);
    const auto type_size = read_raw<std::uint8_t>(at);
    const auto value_size = read_raw<std::uint32_t>(at);
    if (std::string_view(at, type_size) != type ||
        std::string_view(at + type_size, value_size) != value) {
      continue;
    }
    at += type_size + value_size;
    RecordedIdentity found;
    const auto form = static_cast<IdForm>(*at++);
    if (form == kIdAsWritten) {
      const auto id_size = read_raw<std::uint32_t>(at);
      found.id.assign(at, id_size);
      at += id_size;
    } else {
      found.id.reserve(kIdPrefixes[form].size() + kUuidText);
      found.id = kIdPrefixes[form];
      append_uuid_text(found.id, at);
      at += kUuidBytes;
    }
    if (*at++ != 0) found.created = UtcTime(UtcTime::duration(read_raw<std::int64_t>(at)));
    return found;
  }
  return std::nullopt;
}

bool RecordedIdentities::Kept::of(const std::string& key, std::int64_t schema) const {
  return table && file_key == key && schema_version == schema;
}

bool RecordedIdentities::Kept::incomplete() const {
  return table->whole() && looked_up >= std::max(kFewLookUps, table->size() / 2);
}

std::shared_ptr<const IdentityTable> RecordedIdentities::table_for(db::CachedConnection& conn,
                                                                   const std::string& file_key) {
  const std::int64_t schema = schema_version(conn);
  std::shared_ptr<const IdentityTable> usable;  // still right, only incomplete
  {
    const std::lock_guard lock(mutex_);
    if (kept_.of(file_key, schema)) {
      if (!kept_.incomplete()) return kept_.table;
      usable = kept_.table;
    }
  }
  // One page reads the table; the others go on with what is kept.
  std::unique_lock reading(reading_, std::try_to_lock);
  if (!reading.owns_lock()) return usable;
  auto table =
      std::make_shared<const IdentityTable>(IdentityTable::read(conn.connection(), max_bytes_));
  std::shared_ptr<const IdentityTable> dropped;  // freed after the lock is let go
  const std::lock_guard lock(mutex_);
  dropped = std::exchange(kept_.table, table);
  kept_.file_key = file_key;
  kept_.schema_version = schema;
  kept_.looked_up = 0;
  return table;
}

void RecordedIdentities::note_looked_up(std::size_t count) {
  if (count == 0) return;
  const std::lock_guard lock(mutex_);
  kept_.looked_up += count;
}

std::size_t RecordedIdentities::looked_up_since_read() const {
  const std::lock_guard lock(mutex_);
  return kept_.looked_up;
}

}  // namespace zelvo::publish::detail
