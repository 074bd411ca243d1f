/*
 * Splits semicolon-separated lines into field spans that honour CSV quoting, and reads them three
 * ways: as a row naming its type at either end, as a header locating the type and value columns,
 * or as a data row laid out by such a header. Trailing semicolons are dropped first in all three.
 */
#include "ingest/ioc_file/detail/semicolon_rows.hpp"

#include <vector>

#include "common/text/ascii.hpp"
#include "common/text/text.hpp"
#include "extract/list_records.hpp"
#include "ingest/ioc_file/ioc_shape.hpp"

namespace zelvo::ingest::detail {
namespace {

constexpr char kSemicolon = ';';

// Where each field of a row lies: [start, end) of each, untrimmed, or why the
// row cannot be read.
struct Span {
  std::size_t start = 0;
  std::size_t end = 0;
};

// Each span ends at a delimiter or at the line end; the loop stops when a field ends exactly at
// line.size(), or at the first unreadable field.
std::variant<std::vector<Span>, std::string_view> field_spans(std::string_view line) {
  std::vector<Span> spans;
  for (std::size_t start = 0;;) {
    const auto end = extract::csv_field_end(line, start, kSemicolon);
    if (const auto* why = std::get_if<std::string_view>(&end)) return *why;
    const std::size_t stop = std::get<std::size_t>(end);
    spans.push_back({start, stop});
    if (stop == line.size()) return spans;
    start = stop + 1;
  }
}

// The lower-cased text of a field without its quotes.
std::string field_name(std::string_view field) {
  std::string_view text = text::trim(field);
  // A field quoted at both ends is decoded by CSV rules, a doubled quote becoming one; otherwise
  // stray quotes and apostrophes are peeled off both ends.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    return ascii::to_lower(text::trim(extract::csv_field_text(text)));
  }
  while (!text.empty() && (text.front() == '"' || text.front() == '\'')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '"' || text.back() == '\'')) text.remove_suffix(1);
  return ascii::to_lower(text::trim(text));
}

std::string_view span_text(std::string_view line, Span span) {
  return text::trim(line.substr(span.start, span.end - span.start));
}

}  // namespace

bool names_ioc_type(std::string_view field) { return is_ioc_file_type(field_name(field)); }

std::string_view without_trailing_semicolons(std::string_view line) {
  std::string_view kept = text::trim(line);
  // Trimming after each removal also drops semicolons separated by spaces: "a; ;" becomes "a".
  while (!kept.empty() && kept.back() == kSemicolon)
    kept = text::trim(kept.substr(0, kept.size() - 1));
  return kept;
}

std::optional<SemicolonFields> typed_semicolon_row(std::string_view line) {
  line = without_trailing_semicolons(line);
  const auto read = field_spans(line);
  const auto* spans = std::get_if<std::vector<Span>>(&read);
  if (spans == nullptr || spans->size() < 2) return std::nullopt;
  const Span first = spans->front();
  if (names_ioc_type(span_text(line, first))) {
    // Type first: the value is everything after the first semicolon, so "ip;1.2;3" keeps "1.2;3"
    // as its value.
    return SemicolonFields{span_text(line, first), text::trim(line.substr(first.end + 1))};
  }
  const Span last = spans->back();
  if (names_ioc_type(span_text(line, last))) {
    // Type last: the value is everything before the semicolon ahead of the last field (last.start
    // - 1), and false marks the type as not first.
    return SemicolonFields{span_text(line, last), text::trim(line.substr(0, last.start - 1)),
                           false};
  }
  return std::nullopt;
}

std::optional<SemicolonHeader> semicolon_header(std::string_view line) {
  const auto read = field_spans(without_trailing_semicolons(line));
  const auto* spans = std::get_if<std::vector<Span>>(&read);
  if (spans == nullptr || spans->size() < 2) return std::nullopt;
  std::optional<std::size_t> type;
  std::optional<std::size_t> value;
  for (std::size_t i = 0; i < spans->size(); ++i) {
    const std::string name = field_name(span_text(line, (*spans)[i]));
    if (name.empty()) return std::nullopt;
    // Only the first "type" and the first "value" columns count; any column with an empty name
    // rejects the whole line as a header.
    if (name == "type" && !type) type = i;
    if (name == "value" && !value) value = i;
  }
  if (!type || !value) return std::nullopt;
  return SemicolonHeader{.type = *type, .value = *value, .columns = spans->size()};
}

std::variant<SemicolonFields, std::string_view> fields_under_header(std::string_view line,
                                                                    const SemicolonHeader& header) {
  line = without_trailing_semicolons(line);
  const auto read = field_spans(line);
  if (const auto* why = std::get_if<std::string_view>(&read)) return *why;
  const auto& spans = std::get<std::vector<Span>>(read);
  // The semicolons the header's columns do not need belong to the value,
  // unless it is quoted (and holds its own).
  const bool quoted =
      header.value < spans.size() && span_text(line, spans[header.value]).starts_with('"');
  const std::size_t extra =
      spans.size() > header.columns && !quoted ? spans.size() - header.columns : 0;
  // A type column after the value moves right by the extra fields: header "value;type" and line
  // "a;b;ip" put the type at index 2 and the value at "a;b".
  const std::size_t type = header.type > header.value ? header.type + extra : header.type;
  SemicolonFields fields;
  // A row shorter than the header leaves the missing field empty instead of failing.
  if (type < spans.size()) fields.type = span_text(line, spans[type]);
  if (header.value < spans.size()) {
    const std::size_t last = std::min(header.value + extra, spans.size() - 1);
    fields.value = text::trim(
        line.substr(spans[header.value].start, spans[last].end - spans[header.value].start));
  }
  return fields;
}

}  // namespace zelvo::ingest::detail
