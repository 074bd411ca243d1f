#pragma once
// Export of all artifacts of one kind as NDJSON: one compact JSON object per
// line with the seven string members content, item_url, kind, name,
// published_at, source and title, in that (byte-sorted) order.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/db/database.hpp"
#include "common/time/time_text.hpp"

namespace zelvo::extract {

// One exported artifact with its item's fields; absent values are empty.
struct ArtifactExportRow {
  std::string content{};
  std::string item_url{};
  std::string kind{};
  std::string name{};
  std::string published_at{};
  std::string source{};
  std::string title{};
};

// The export line of one row, line feed included. Invalid UTF-8 is written
// as U+FFFD.
std::string artifact_export_line(const ArtifactExportRow& row);

struct ArtifactExportQuery {
  std::string kind{};
  // Only items published (else first seen) within this many days before
  // `now`; 0 or less means no window.
  std::int64_t days = 0;
  bool include_junk = false;
  std::uint64_t limit = 100000;
};

// Writes the artifacts of `query.kind` to `out_path`, newest item first
// (by published time, else first-seen time; undated items last). The lines
// go to a temporary file beside `out_path` that replaces it only when the
// whole export was written (platform::AtomicFile): on any failure the file
// that was there stays as it was. Its folder must exist. A write failure is a
// std::system_error naming the file; an empty path is std::invalid_argument.
void export_artifacts_ndjson(db::Connection& conn, const ArtifactExportQuery& query,
                             const std::filesystem::path& out_path, UtcTime now);

}  // namespace zelvo::extract
