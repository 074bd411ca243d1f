#pragma once
// The CSV exports: the items and IOC files of `export` and `export-iocs`
// (the last 14 days), the article and IOC files of `auto-export` (its own day
// window), and every stored indicator with its enrichment (`export-iocs-csv`).
//
// Every file follows the same CSV rules (UTF-8 as stored, header row, commas,
// one line feed per record, quotes only around fields holding a comma, a
// double quote, a carriage return or a line feed) and every NULL is an empty
// field. Every file is made for spreadsheets, so each text cell is written so
// that it cannot act as a formula or a control character (a leading "'"
// before "=", "+", "-", "@", TAB or CR; U+FFFD for control characters but
// TAB, CR and LF); the database keeps the values as stored. The query is prepared before the
// file is touched, and the file is replaced whole through the atomic file
// writer: a failure at any point leaves the file as it was (output named as
// standard output, a pipe or a device keeps the records written before it).
// Errors are thrown unchanged (db::Error, std::system_error). Nothing is
// printed.

#include <cstdint>
#include <filesystem>

#include "common/db/database.hpp"
#include "common/time/time_text.hpp"
#include "publish/reports/report_window.hpp"

namespace zelvo::publish {

// `export`: published_at, source, title, author, country, confidence,
// item_url, summary of the items of the last 14 days before `now`. The folder
// of `path` must exist.
void export_items_csv(db::Connection& conn, const std::filesystem::path& path, std::uint64_t limit,
                      bool include_junk, UtcTime now);

// `export-iocs`: type, value, source, title, published_at, country,
// confidence of the ip, md5, sha1 and sha256 indicators of the items of the
// last 14 days. The folder of `path` must exist.
void export_recent_iocs_csv(db::Connection& conn, const std::filesystem::path& path,
                            std::uint64_t limit, bool include_junk, UtcTime now);

// The article file of `auto-export`: published_at, first_seen_at, source,
// title, author, country, confidence, item_url of the items of the window.
void write_articles_csv(db::Connection& conn, const std::filesystem::path& path,
                        const ExportWindow& window);

// The IOC file of `auto-export`: the columns of export_recent_iocs_csv over
// the window.
void write_iocs_csv(db::Connection& conn, const std::filesystem::path& path,
                    const ExportWindow& window);

// `export-iocs-csv`: type, value, vt_score, vt_hits, anyrun_tags,
// hybrid_tags, first_seen (the enrichment's, else the indicator's
// first_seen_at) and last_seen of every stored indicator row, junk items'
// too, ordered by type and then value (byte order). Creates the folder of
// `path` with any missing parents first. Returns the number of records.
std::uint64_t export_ioc_csv(db::Connection& conn, const std::filesystem::path& path);

}  // namespace zelvo::publish
