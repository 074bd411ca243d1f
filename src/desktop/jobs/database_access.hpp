#pragma once
// How the console and its workers open the database when it may not be
// written. A database the user cannot write is opened read-only in a way that
// leaves no file beside it: SQLite's write-ahead journal would otherwise
// create its "-wal" and "-shm" files even for a reader, and root may create
// them beside a file marked read-only.
//
//   if (auto why = platform::why_not_writable(path)) app.read_only = *why;
//   db::Connection reader = open_for_reading(path);

#include <filesystem>
#include <optional>
#include <string>

#include "common/db/database.hpp"
#include "common/platform/posix_file.hpp"

namespace zelvo::desktop {

// The URI that opens `path` read-only: "immutable" (no lock, no journal
// files) while no write-ahead journal lies beside it, else "mode=ro", which
// reads what that journal holds through the files already there.
std::string read_only_uri(const std::filesystem::path& path);

// The state of a database on disk: its file and its write-ahead journal. An
// "immutable" connection never sees later changes (and may read a changed
// file wrongly), so a connection opened without trace is only as current as
// the stamp taken before it was opened: once the stamp differs it must be
// opened again.
struct DatabaseStamp {
  std::optional<platform::FileState> file;
  std::optional<platform::FileState> journal;  // "-wal"
  bool operator==(const DatabaseStamp&) const = default;
};
DatabaseStamp database_stamp(const std::filesystem::path& path);

// Opens `path` read-only without creating any file.
db::Connection open_without_trace(const std::filesystem::path& path);

// A reading connection: without trace when the database cannot be written,
// else a plain read-only one.
db::Connection open_for_reading(const std::filesystem::path& path);

}  // namespace zelvo::desktop
