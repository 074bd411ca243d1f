#pragma once
// Holder items: the `items` rows that stand for an imported local file (a STIX
// bundle, an IOC list), and the indicator rows the imports attach to them.
//
// A holder is written with INSERT OR IGNORE under its item URL, so a second
// import of the same name reuses the first row unchanged (source, title and
// content stay those of the first import).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/core/skip_reporter.hpp"
#include "common/db/database.hpp"

namespace zelvo::ingest {

// `name` with every character that is not an ASCII letter, an ASCII digit,
// "-" or ":" replaced by one "_" (a multi-byte character, and each byte of an
// ill-formed sequence, becomes one "_"). No case folding, trimming or cut.
std::string import_name_slug(std::string_view name);

// The last component of `path` when it is an ordinary name, else nothing (a
// path ending in "..", or only a root or "."). Trailing separators and "."
// components are passed over: "a/b/." names "b".
std::optional<std::string> ordinary_file_name(const std::filesystem::path& path);

// A path as written, for stored text: ill-formed UTF-8 repaired.
std::string path_text(const std::filesystem::path& path);

struct HolderItem {
  std::string source;
  std::string source_url;
  std::string item_url;
  std::string title;
  std::string content;
};

// Inserts the holder unless an item with its URL exists (times set to
// `now_text`, author, country, confidence and summary NULL, not junk) and
// returns the id of the item with that URL. Throws db::Error.
std::int64_t insert_holder_item(db::Connection& conn, const HolderItem& holder,
                                std::string_view now_text);

// One indicator of an import: INSERT OR IGNORE of (item_id, type, value) with
// both times `now_text`. A value the indicator check refuses is reported to
// `skips` and not stored. Returns whether a row was added. Throws db::Error.
// Writers of many rows pass their own prepared statement of
// extract::kInsertIocSql.
bool insert_import_ioc(db::Statement& insert, std::int64_t item_id, std::string_view type,
                       std::string_view value, std::string_view now_text,
                       const SkipReporter& skips);
bool insert_import_ioc(db::Connection& conn, std::int64_t item_id, std::string_view type,
                       std::string_view value, std::string_view now_text,
                       const SkipReporter& skips);

// The CVE indicator of an imported vulnerability: type "cve", the value as given.
bool insert_offline_ioc(db::Connection& conn, std::int64_t item_id, std::string_view value,
                        std::string_view now_text, const SkipReporter& skips);

}  // namespace zelvo::ingest
