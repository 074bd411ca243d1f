/*
 * Reads a local IOC file, turns its text into entries, and stores each entry as an indicator row
 * attached to one holder item. The file is read and parsed before any database work. The holder
 * item is then inserted, and its id goes to every indicator insert, which all run through one
 * prepared statement inside the same transaction. The counts record how many entries were seen,
 * inserted and skipped.
 */
#include "ingest/ioc_file/ioc_file_import.hpp"

#include "common/core/errors.hpp"
#include "common/text/file_input.hpp"
#include "common/text/text.hpp"
#include "common/text/utf8.hpp"
#include "extract/ioc_store.hpp"
#include "ingest/ioc_file/detail/ioc_file_entries.hpp"
#include "ingest/store/holder_item.hpp"

namespace zelvo::ingest {
namespace {

// 256 << 20 is 268,435,456 bytes (256 MiB), the most read_utf8_file will read.
constexpr std::size_t kIocFileLimit = std::size_t{256} << 20;

HolderItem file_holder(const std::filesystem::path& path, std::string_view source,
                       std::string_view source_url) {
  std::string file_name = ordinary_file_name(path).value_or("iocs");
  if (!text::is_valid_utf8(file_name)) file_name = "iocs";
  return {.source = std::string(source),
          .source_url = std::string(source_url),
          .item_url = "iocs://import/" + import_name_slug(file_name),
          .title = "IOC Import: " + file_name,
          .content = "Imported IOC file.\n\nfile: " + path_text(path) +
                     "\nsource_url: " + std::string(source_url) + "\n"};
}

}  // namespace

IocImportCounts import_ioc_file(db::Connection& conn, const std::filesystem::path& path,
                                std::string_view source, std::string_view source_url,
                                std::string_view now_text, const SkipReporter& skips) {
  // Read and checked before the write lock is taken.
  const std::string text = with_context("read IOC file: " + path_text(path),
                                        [&] { return read_utf8_file(path, kIocFileLimit); });
  // Without removing the mark, it would be read as part of the first entry's text.
  const auto entries = detail::ioc_file_entries(text::without_byte_order_mark(text), skips);

  db::Transaction transaction(conn);
  IocImportCounts counts;
  // The holder goes in first because every indicator row carries its id.
  counts.item_id = insert_holder_item(conn, file_holder(path, source, source_url), now_text);
  counts.lines_seen = entries.size();
  db::Statement insert = conn.prepare(extract::kInsertIocSql);
  for (const auto& entry : entries) {
    const std::string_view type = text::trim(entry.type);
    const std::string_view value = text::trim(entry.value);
    // The && short-circuits: an entry whose trimmed type or value is empty never reaches
    // insert_import_ioc. It is counted as skipped but is not reported to `skips`.
    const bool added = !type.empty() && !value.empty() &&
                       insert_import_ioc(insert, counts.item_id, type, value, now_text, skips);
    // Exactly one counter grows per entry, so inserted + skipped always equals lines_seen.
    ++(added ? counts.inserted : counts.skipped);
  }
  transaction.commit();
  return counts;
}

}  // namespace zelvo::ingest
