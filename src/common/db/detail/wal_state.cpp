/*
 * Reads what a connection's write-ahead log holds, through the file handles SQLite keeps open for
 * it. open_wal_file finds the log's handle only when the database header says WAL mode.
 * read_wal_state then reads the log header and binary-searches the frame headers for how many
 * carry the header's salts, keeping the last one's header. read_file_bytes and open_file_size wrap
 * the handle's xRead and xFileSize for both.
 */
#include "common/db/detail/wal_state.hpp"

#include <algorithm>

namespace zelvo::db::detail {
namespace {

// The database header's file format write and read versions: 2 and 2 in WAL mode.
constexpr sqlite3_int64 kWriteVersionOffset = 18;

// Most significant byte first, the byte order of the log header's fields.
std::uint32_t big_endian_32(const unsigned char* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

}  // namespace

// A short read counts as success, since SQLite zero-fills the rest of `out`.
bool read_file_bytes(sqlite3_file* file, unsigned char* out, int size, sqlite3_int64 offset) {
  const int rc = file->pMethods->xRead(file, out, size, offset);
  return rc == SQLITE_OK || rc == SQLITE_IOERR_SHORT_READ;
}

std::int64_t open_file_size(sqlite3_file* file) {
  sqlite3_int64 size = 0;
  return file->pMethods->xFileSize(file, &size) == SQLITE_OK ? size : -1;
}

std::optional<std::array<unsigned char, 8>> WalState::salts() const {
  if (!header) return std::nullopt;
  std::array<unsigned char, 8> salts{};
  std::copy(header->begin() + 16, header->begin() + 24, salts.begin());
  return salts;
}

std::optional<WalState> read_wal_state(sqlite3_file* wal) {
  if (wal == nullptr || wal->pMethods == nullptr) return std::nullopt;
  WalState state;
  // A size of -1 (unknown) falls below the header size, like a log under 32 bytes, so the state
  // then holds its size only.
  state.size = open_file_size(wal);
  std::array<unsigned char, kWalHeaderBytes> header{};
  if (state.size < kWalHeaderBytes || !read_file_bytes(wal, header.data(), kWalHeaderBytes, 0)) {
    return state;
  }
  state.header = header;
  const std::uint32_t page_size = big_endian_32(header.data() + 8);
  // Bytes 8 to 11 hold the page size; outside 512 to 65536 no frame can be located, so frames
  // stays 0 with the header kept.
  if (page_size < 512 || page_size > 65536) return state;
  const std::int64_t frame_bytes = kWalFrameHeaderBytes + std::int64_t{page_size};
  std::array<unsigned char, kWalFrameHeaderBytes> frame{};
  const auto read_frame = [&](std::int64_t number) {
    return read_file_bytes(wal, frame.data(), kWalFrameHeaderBytes,
                           kWalHeaderBytes + (number - 1) * frame_bytes);
  };
  // A frame is current when bytes 8 to 15 of its header repeat the log header's salts; a frame
  // that cannot be read is not.
  const auto current = [&](std::int64_t number) {
    return read_frame(number) &&
           std::equal(frame.begin() + 8, frame.begin() + 16, header.begin() + 16);
  };
  std::int64_t low = 0;  // frames up to `low` are current
  std::int64_t high = (state.size - kWalHeaderBytes) / frame_bytes;  // none after `high` is
  // Assumes the current frames form a prefix. Middle rounds up, so every step shrinks the range.
  // Example: 4096-byte pages give 4120-byte frames; a 12392-byte log gives high (12392-32)/4120 =
  // 3, and frame 2 is probed first.
  while (low < high) {
    const std::int64_t middle = low + (high - low + 1) / 2;
    if (current(middle)) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  state.frames = low;
  // Read again, because `frame` holds the last probed frame, which need not be `low`.
  if (low > 0 && read_frame(low)) state.last_frame = frame;
  return state;
}

bool is_wal_mode(sqlite3_file* db_file) {
  unsigned char versions[2] = {};
  return db_file != nullptr && db_file->pMethods != nullptr &&
         read_file_bytes(db_file, versions, 2, kWriteVersionOffset) && versions[0] == 2 &&
         versions[1] == 2;
}

sqlite3_file* open_wal_file(sqlite3* db) {
  sqlite3_file* db_file = nullptr;
  sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &db_file);
  // The journal handle is asked for only once the header says WAL; in rollback mode it would be
  // the rollback journal.
  if (!is_wal_mode(db_file)) return nullptr;
  sqlite3_file* wal = nullptr;
  sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &wal);
  return wal != nullptr && wal->pMethods != nullptr ? wal : nullptr;
}

}  // namespace zelvo::db::detail
