#pragma once
// Internal to the file layer: what a write-ahead log holds, read through
// SQLite's own open file handle of it. After a checkpoint the log is written
// again from its start under new salts, so the frames of the current
// generation are the ones from the first on that carry the header's salts.

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <optional>

namespace zelvo::db::detail {

inline constexpr int kWalHeaderBytes = 32;
inline constexpr int kWalFrameHeaderBytes = 24;

struct WalState {
  std::int64_t size = 0;  // bytes of the file
  std::optional<std::array<unsigned char, kWalHeaderBytes>>
      header;               // none: too short or unreadable
  std::int64_t frames = 0;  // frames of the current generation (0 with no valid page size)
  std::optional<std::array<unsigned char, kWalFrameHeaderBytes>> last_frame;  // its header

  // The two salts of the current generation (header bytes 16 to 23).
  std::optional<std::array<unsigned char, 8>> salts() const;
};

// Reads bytes of an open SQLite file; bytes past its end read as zeros.
bool read_file_bytes(sqlite3_file* file, unsigned char* out, int size, sqlite3_int64 offset);

// The size of an open SQLite file; -1 when it cannot be told.
std::int64_t open_file_size(sqlite3_file* file);

// The log's state now; none when `wal` is not open.
std::optional<WalState> read_wal_state(sqlite3_file* wal);

// Whether the database file's header says WAL mode.
bool is_wal_mode(sqlite3_file* db_file);

// The connection's open log of its main database; none in rollback mode or
// before the log was opened.
sqlite3_file* open_wal_file(sqlite3* db);

}  // namespace zelvo::db::detail
