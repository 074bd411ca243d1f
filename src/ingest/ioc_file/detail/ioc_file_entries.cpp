#include "ingest/ioc_file/detail/ioc_file_entries.hpp"

#include "common/text/ascii.hpp"
#include "common/text/text.hpp"
#include "ingest/ioc_file/ioc_shape.hpp"

namespace zelvo::ingest::detail {
namespace {

std::string_view strip_char(std::string_view text, char quote) {
  while (!text.empty() && text.front() == quote) text.remove_prefix(1);
  while (!text.empty() && text.back() == quote) text.remove_suffix(1);
  return text;
}

// Double quotes removed from both ends, then apostrophes; no trimming between.
std::string_view unquoted(std::string_view text) { return strip_char(strip_char(text, '"'), '\''); }

// Calls `visit(line)` for each line: split at line feeds, a carriage return
// that ends a line dropped.
template <class Visit>
void for_each_line(std::string_view text, Visit&& visit) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    visit(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// The fields of a CSV line: the first two comma-separated parts, trimmed
// (a line without a comma is a value alone).
struct CsvFields {
  std::string_view type;
  std::string_view value;
  bool has_two = false;
};

CsvFields csv_fields(std::string_view line) {
  const std::size_t first = line.find(',');
  if (first == std::string_view::npos) return {{}, text::trim(line), false};
  std::string_view rest = line.substr(first + 1);
  rest = rest.substr(0, rest.find(','));
  return {text::trim(line.substr(0, first)), text::trim(rest), true};
}

bool is_header(const CsvFields& fields) {
  return fields.has_two && ascii::iequals(fields.type, "type") &&
         ascii::iequals(fields.value, "value");
}

IocFileEntry typed_by_shape(std::string_view value, std::string_view fallback) {
  const auto type = guess_ioc_type(value);
  const std::string_view chosen = type ? *type : fallback;
  return {std::string(chosen), normalize_ioc_value(chosen, value)};
}

std::vector<IocFileEntry> plain_entries(std::string_view text) {
  std::vector<IocFileEntry> entries;
  for_each_line(text, [&](std::string_view line) {
    if (auto entry = plain_line_entry(line)) entries.push_back(std::move(*entry));
  });
  return entries;
}

std::vector<IocFileEntry> csv_entries(std::string_view text) {
  std::vector<IocFileEntry> entries;
  bool first = true;
  for_each_line(text, [&](std::string_view line) {
    if (text::trim(line).empty()) return;
    const CsvFields fields = csv_fields(line);
    const bool header = first && is_header(fields);
    first = false;
    if (header) return;
    if (auto entry = csv_row_entry(fields.type, fields.value)) entries.push_back(std::move(*entry));
  });
  return entries;
}

// Whether the first non-blank line holds a comma.
bool is_csv(std::string_view text) {
  bool decided = false;
  bool csv = false;
  for_each_line(text, [&](std::string_view line) {
    if (decided || text::trim(line).empty()) return;
    decided = true;
    csv = line.find(',') != std::string_view::npos;
  });
  return csv;
}

}  // namespace

std::optional<IocFileEntry> plain_line_entry(std::string_view line) {
  const std::string_view trimmed = text::trim(line);
  if (trimmed.empty() || trimmed.front() == '#') return std::nullopt;
  IocFileEntry entry = typed_by_shape(unquoted(trimmed), "other");
  if (entry.value.empty()) return std::nullopt;
  return entry;
}

std::optional<IocFileEntry> csv_row_entry(std::string_view type_field,
                                          std::string_view value_field) {
  const std::string_view value = unquoted(text::trim(value_field));
  if (value.empty()) return std::nullopt;
  const std::string_view type_text = unquoted(text::trim(type_field));
  const std::string type = ascii::to_lower(text::trim(type_text));
  if (is_ioc_file_type(type)) return IocFileEntry{type, normalize_ioc_value(type, value)};
  if (type.empty()) return typed_by_shape(value, "other");
  // Written value first: "1.2.3.4,ip".
  if (const std::string swapped = ascii::to_lower(text::trim(value)); is_ioc_file_type(swapped)) {
    return IocFileEntry{swapped, normalize_ioc_value(swapped, type_text)};
  }
  // A type column that names no type: the value's own shape, or no type at all.
  return typed_by_shape(value, "");
}

std::vector<IocFileEntry> ioc_file_entries(std::string_view text) {
  return is_csv(text) ? csv_entries(text) : plain_entries(text);
}

}  // namespace zelvo::ingest::detail
