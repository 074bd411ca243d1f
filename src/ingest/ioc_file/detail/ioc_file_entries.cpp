#include "ingest/ioc_file/detail/ioc_file_entries.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <variant>

#include "common/text/ascii.hpp"
#include "common/text/text.hpp"
#include "extract/indicator_check.hpp"
#include "extract/list_records.hpp"
#include "extract/refang.hpp"
#include "ingest/ioc_file/detail/semicolon_rows.hpp"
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

// Calls `visit(line)` for each line: split at line feeds, carriage returns
// and line feeds, and carriage returns alone, as list records are.
template <class Visit>
void for_each_line(std::string_view text, Visit&& visit) {
  for (std::size_t start = 0; start < text.size();) {
    const extract::LineBreak end = extract::next_line_break(text, start);
    visit(text.substr(start, end.at - start));
    start = end.at + end.length;
  }
}

// The first two fields of a CSV line, each as written (quotes included) and
// trimmed; a line without a comma is a value alone.
struct CsvFields {
  std::string_view type;
  std::string_view value;
  bool has_two = false;
};

std::variant<CsvFields, std::string_view> csv_fields(std::string_view line, char delimiter) {
  CsvFields fields;
  std::size_t start = 0;
  for (int field = 0; field < 2; ++field) {
    const auto end = extract::csv_field_end(line, start, delimiter);
    if (const auto* why = std::get_if<std::string_view>(&end)) return *why;
    const std::size_t stop = std::get<std::size_t>(end);
    const std::string_view text = text::trim(line.substr(start, stop - start));
    if (field == 0) {
      fields.value = text;
    } else {
      fields.type = fields.value;
      fields.value = text;
      fields.has_two = true;
    }
    if (stop == line.size()) break;
    start = stop + 1;
  }
  return fields;
}

// The text of a field as written: a quoted field's content with each doubled
// quote as one, then without surrounding apostrophes; any other field
// without surrounding double quotes, then apostrophes.
std::string field_text(std::string_view field) {
  if (field.size() < 2 || field.front() != '"' || field.back() != '"') {
    return std::string(unquoted(field));
  }
  return std::string(strip_char(extract::csv_field_text(field), '\''));
}

bool is_header(const CsvFields& fields) {
  return fields.has_two && ascii::iequals(fields.type, "type") &&
         ascii::iequals(fields.value, "value");
}

// A value written in a defanged form ("hxxps://evil[.]example/x",
// "ops[@]evil[.]example") refanged, any other as written.
std::string readable(std::string_view value) {
  constexpr std::array<std::string_view, 8> kDefangMarks = {"[.]",  "(.)",  "[dot]", "[@]",
                                                            "[at]", "hxxp", "[:]",   "[/]"};
  const bool defanged = std::any_of(kDefangMarks.begin(), kDefangMarks.end(), [&](auto mark) {
    return value.find(mark) != std::string_view::npos;
  });
  return defanged ? extract::refang_indicator(value) : std::string(value);
}

// An entry of a type name the file gave: its value refanged and in the
// type's stored form.
IocFileEntry typed_as(std::string type, std::string_view written) {
  std::string value = normalize_ioc_value(type, readable(written));
  return {std::move(type), std::move(value)};
}

IocFileEntry typed_by_shape(std::string_view written, std::string_view fallback) {
  const std::string refanged = readable(written);
  const std::string_view value = refanged;
  const auto type = guess_ioc_type(value);
  const std::string_view chosen = type ? *type : fallback;
  return {std::string(chosen), normalize_ioc_value(chosen, value)};
}

std::vector<IocFileEntry> csv_entries(std::string_view text, char delimiter,
                                      const SkipReporter& skips) {
  std::vector<IocFileEntry> entries;
  bool first = true;
  for (const extract::ListRecord& row : extract::list_records(text, delimiter)) {
    if (text::trim(row.text).empty()) continue;
    const auto read = csv_fields(row.text, delimiter);
    if (const auto* why = std::get_if<std::string_view>(&read)) {
      extract::report_unreadable_record(skips, row, *why);
      first = false;
      continue;
    }
    const CsvFields& fields = std::get<CsvFields>(read);
    const bool header = first && is_header(fields);
    first = false;
    if (header) continue;
    if (auto entry = csv_row_entry(fields.type, fields.value)) entries.push_back(std::move(*entry));
  }
  return entries;
}

std::string_view first_non_blank_line(std::string_view text) {
  std::optional<std::string_view> first;
  for_each_line(text, [&](std::string_view line) {
    if (!first && !text::trim(line).empty()) first = line;
  });
  return first.value_or(std::string_view());
}

// How many of a file's first lines choose between a plain list and rows of
// semicolons.
constexpr std::size_t kFirstLines = 5;

// The first lines of the file that hold something: not blank, no "#" comment.
std::vector<std::string_view> first_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for_each_line(text, [&](std::string_view line) {
    const std::string_view trimmed = text::trim(line);
    if (lines.size() < kFirstLines && !trimmed.empty() && trimmed.front() != '#') {
      lines.push_back(trimmed);
    }
  });
  return lines;
}

// Whether a file with no comma in its first line is rows of semicolons: its
// first line a header ("type;value"), or every one of its first lines a row
// that names its type at one end. A plain list whose first value holds a
// semicolon ("https://evil.example/a;url" above a plain value) stays a list.
bool is_semicolon_file(std::string_view text) {
  const std::vector<std::string_view> lines = first_lines(text);
  if (lines.empty()) return false;
  if (semicolon_header(lines.front())) return true;
  return std::ranges::all_of(
      lines, [](std::string_view line) { return typed_semicolon_row(line).has_value(); });
}

// Whether `entry`, a value typed by its shape, may be stored as it stands.
bool is_storable(const IocFileEntry& entry) {
  return !entry.type.empty() && !extract::indicator_refusal(entry.type, entry.value);
}

// Whether `field` may be the type column of a row: one word of letters,
// digits, "-" and "_" ("ipv4", "sha-256"), never a value's first part.
bool may_be_type_column(std::string_view field) {
  return !field.empty() && std::ranges::all_of(field, [](char c) {
    return ascii::is_alpha(c) || ascii::is_digit(c) || c == '-' || c == '_';
  });
}

// Where a line stands: in a file of semicolon rows, or in a plain list.
enum class LineForm { semicolon_rows, plain_list };

// The entry of a line that no header orders: a row that names its type first
// is that row; one that names it last is that row in a file of rows, and in
// a plain list unless the whole line is a value of its own shape
// ("https://evil.example/a;url"); any other line is a value alone (without
// the semicolons at its end), or, when that value may not be stored, the row
// of a type column that names no type ("ipv4;1.2.3.4").
std::optional<IocFileEntry> unordered_line_entry(std::string_view line, LineForm form) {
  const std::string_view kept = without_trailing_semicolons(line);
  auto whole = plain_line_entry(kept);
  const std::size_t semicolon = kept.find(';');
  if (semicolon == std::string_view::npos) return whole;
  if (const auto row = typed_semicolon_row(kept)) {
    if (row->type_first || form == LineForm::semicolon_rows || !whole || !is_storable(*whole)) {
      return csv_row_entry(row->type, row->value);
    }
    return whole;
  }
  if ((whole && is_storable(*whole)) ||
      !may_be_type_column(text::trim(kept.substr(0, semicolon)))) {
    return whole;
  }
  return csv_row_entry(kept.substr(0, semicolon), kept.substr(semicolon + 1));
}

// The entries of a plain list: one value a line, "#" comments; a line that
// reads as a row of semicolons is that row.
std::vector<IocFileEntry> plain_entries(std::string_view text) {
  std::vector<IocFileEntry> entries;
  for_each_line(text, [&](std::string_view line) {
    const std::string_view trimmed = text::trim(line);
    if (trimmed.empty() || trimmed.front() == '#') return;
    if (auto entry = unordered_line_entry(trimmed, LineForm::plain_list)) {
      entries.push_back(std::move(*entry));
    }
  });
  return entries;
}

std::vector<IocFileEntry> semicolon_entries(std::string_view text, const SkipReporter& skips) {
  std::vector<IocFileEntry> entries;
  std::optional<SemicolonHeader> header;
  bool first = true;
  for (const extract::ListRecord& row : extract::list_records(text, ';')) {
    const std::string_view line = text::trim(row.text);
    if (line.empty()) continue;
    // A "#" line that reads as no row is a comment.
    if (line.front() == '#' && !typed_semicolon_row(line)) continue;
    if (std::exchange(first, false) && (header = semicolon_header(line))) continue;
    if (!header) {
      if (auto entry = unordered_line_entry(line, LineForm::semicolon_rows)) {
        entries.push_back(std::move(*entry));
      }
      continue;
    }
    const auto read = fields_under_header(line, *header);
    if (const auto* why = std::get_if<std::string_view>(&read)) {
      extract::report_unreadable_record(skips, row, *why);
      continue;
    }
    const auto& fields = std::get<SemicolonFields>(read);
    if (auto entry = csv_row_entry(fields.type, fields.value)) entries.push_back(std::move(*entry));
  }
  return entries;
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
  const std::string value_text = field_text(text::trim(value_field));
  const std::string_view value = value_text;
  if (value.empty()) return std::nullopt;
  const std::string type_written = field_text(text::trim(type_field));
  const std::string_view type_text = type_written;
  const std::string type = ascii::to_lower(text::trim(type_text));
  if (is_ioc_file_type(type)) return typed_as(type, value);
  if (type.empty()) return typed_by_shape(value, "other");
  // Written value first: "1.2.3.4,ip".
  if (const std::string swapped = ascii::to_lower(text::trim(value)); is_ioc_file_type(swapped)) {
    return typed_as(swapped, type_text);
  }
  // A type column that names no type: the value's own shape, or no type at all.
  return typed_by_shape(value, "");
}

std::vector<IocFileEntry> ioc_file_entries(std::string_view text, const SkipReporter& skips) {
  if (first_non_blank_line(text).find(',') != std::string_view::npos) {
    return csv_entries(text, ',', skips);
  }
  if (is_semicolon_file(text)) return semicolon_entries(text, skips);
  return plain_entries(text);
}

}  // namespace zelvo::ingest::detail
