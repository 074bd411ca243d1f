/*
 * Writes query results as CSV. append_csv_field writes one field, quoting it only when needed, and
 * append_csv_record joins fields with commas and ends the line. write_csv runs a prepared
 * statement step by step and writes the header and then one record per row through a
 * platform::AtomicFile, calling commit only after the last row.
 */
#include "publish/detail/csv_file.hpp"

#include <vector>

#include "common/platform/atomic_file.hpp"

namespace zelvo::publish::detail {
namespace {

bool needs_quotes(std::string_view field) {
  return field.find_first_of(",\"\r\n") != std::string_view::npos;
}

}  // namespace

void append_csv_field(std::string& out, std::string_view field) {
  if (!needs_quotes(field)) {
    out.append(field);
    return;
  }
  out += '"';
  for (const char c : field) {
    // Inner quotes are doubled: a"b is written as "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void append_csv_record(std::string& out, std::span<const std::string_view> fields) {
  bool first = true;
  for (const std::string_view field : fields) {
    if (!first) out += ',';
    first = false;
    append_csv_field(out, field);
  }
  out += '\n';
}

std::uint64_t write_csv(db::Statement& rows, std::span<const std::string_view> header,
                        const std::filesystem::path& path) {
  platform::AtomicFile file(path);
  std::string record;
  append_csv_record(record, header);
  file.write(record);
  // values owns each row's text, and fields holds views into it for append_csv_record. Both are
  // reused for every row, so values must not change while fields is in use.
  std::vector<std::string> values(header.size());
  std::vector<std::string_view> fields(header.size());
  std::uint64_t records = 0;
  while (rows.step()) {
    for (std::size_t column = 0; column < values.size(); ++column) {
      values[column] = rows.column_text(static_cast<int>(column));
      fields[column] = values[column];
    }
    record.clear();
    append_csv_record(record, fields);
    file.write(record);
    ++records;
  }
  // Reached only after every row was written. An exception from step, column_text or write skips
  // the commit.
  file.commit();
  return records;
}

}  // namespace zelvo::publish::detail
