#pragma once
// The IOC-file import: a local list of indicators, a plain list (one value
// per line, "#" comments, typed by shape) or CSV rows "type,value" (an
// optional "type,value" header), all attached to one holder item
// "iocs://import/" + the slug of the file name. A second import of a file of
// the same name reuses that item and adds only new indicators.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/core/skip_reporter.hpp"
#include "common/db/database.hpp"

namespace zelvo::ingest {

struct IocImportCounts {
  std::int64_t item_id = 0;      // the holder item
  std::uint64_t lines_seen = 0;  // entries made from the file
  std::uint64_t inserted = 0;    // indicator rows added
  std::uint64_t skipped = 0;     // entries without type or value, refused, or already stored
  friend bool operator==(const IocImportCounts&, const IocImportCounts&) = default;
};

// Imports the file at `path` in one transaction: on any error nothing of it
// stays. Rows carry `now_text`. Errors: "read IOC file: <path>" over the read
// error (missing, unreadable, not UTF-8 text), or the database's error.
// A leading UTF-8 byte-order mark is not part of the first line. Values the
// indicator check refuses are reported to `skips` (and counted as skipped);
// nothing else is printed.
IocImportCounts import_ioc_file(db::Connection& conn, const std::filesystem::path& path,
                                std::string_view source, std::string_view source_url,
                                std::string_view now_text, const SkipReporter& skips);

}  // namespace zelvo::ingest
