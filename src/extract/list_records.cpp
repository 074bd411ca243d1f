/*
 * Splits list text into records at line breaks, keeping a double-quoted field whole across breaks,
 * and reads the CSV fields of one record. list_records drives record_end, which jumps over quoted
 * spans with closing_quote and adds the breaks inside them to the running line number;
 * csv_field_end and csv_field_text then find a field's end and undo its quoting.
 */
#include "extract/list_records.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace zelvo::extract {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Where the quoted field opened at `quote` closes, or npos when it never does.
std::size_t closing_quote(std::string_view text, std::size_t quote) {
  // A doubled quote is an escaped quote inside the field, so the search jumps past both; a quote
  // that is the last byte or is followed by anything else closes the field.
  for (std::size_t at = quote + 1;; at += 2) {
    at = text.find('"', at);
    if (at == std::string_view::npos || at + 1 == text.size() || text[at + 1] != '"') return at;
  }
}

// The line breaks in text[from, to), where text[to] is no line feed.
std::size_t line_breaks_in(std::string_view text, std::size_t from, std::size_t to) {
  // Breaks are counted only in text cut at `to`, a CRLF as one: "a\r\nb" holds one break.
  const std::string_view span = text.substr(0, to);
  std::size_t breaks = 0;
  for (LineBreak at = next_line_break(span, from); at.length > 0;
       at = next_line_break(span, at.at + at.length)) {
    ++breaks;
  }
  return breaks;
}

// One record's scan from `start`: where it ends (the offset of its line
// break, or text.size()), counting the line breaks it passes in `line`.
std::size_t record_end(std::string_view text, std::size_t start, std::size_t& line,
                       char delimiter) {
  // The trailing NUL ends the C string, so find_first_of looks only for the delimiter, CR and LF.
  const char stops[] = {delimiter, '\r', '\n', '\0'};
  std::size_t at = start;
  for (;;) {
    while (at < text.size() && is_blank(text[at])) ++at;
    if (at < text.size() && text[at] == '"') {
      const std::size_t close = closing_quote(text, at);
      // An unclosed quote joins no lines: the record ends at the first line break after the quote.
      if (close == std::string_view::npos) return next_line_break(text, at).at;
      line += line_breaks_in(text, at, close);
      at = close + 1;
    }
    const std::size_t stop = text.find_first_of(stops, at);
    // A delimiter moves the scan to the next field, which may open a quote of its own; a line
    // break or the text end ends the record.
    if (stop == std::string_view::npos || text[stop] != delimiter) {
      return std::min(stop, text.size());
    }
    at = stop + 1;
  }
}

}  // namespace

std::variant<std::size_t, std::string_view> csv_field_end(std::string_view record,
                                                          std::size_t start, char delimiter) {
  std::size_t at = start;
  while (at < record.size() && is_blank(record[at])) ++at;
  if (at == record.size() || record[at] != '"') {
    return std::min(record.find(delimiter, start), record.size());
  }
  const std::size_t close = closing_quote(record, at);
  if (close == std::string_view::npos) return std::string_view("a quoted field is not closed");
  // Blanks after the closing quote are allowed: in `"a" ,b` the field ends at the comma.
  for (at = close + 1; at < record.size() && is_blank(record[at]);) ++at;
  if (at < record.size() && record[at] != delimiter) {
    return std::string_view("text after the closing quote of a field");
  }
  return at;
}

void report_unreadable_record(const SkipReporter& skips, const ListRecord& record,
                              std::string_view why) {
  const std::string lines = record.first_line == record.last_line
                                ? fmt::format("line {}", record.first_line)
                                : fmt::format("lines {}-{}", record.first_line, record.last_line);
  skips.report(kUnreadableCsvRowKind, fmt::format("skipped CSV {}: {}", lines, why));
}

std::string csv_field_text(std::string_view field) {
  if (field.size() < 2 || field.front() != '"' || field.back() != '"') return std::string(field);
  std::string content;
  const std::string_view inner = field.substr(1, field.size() - 2);
  for (std::size_t at = 0; at < inner.size(); ++at) {
    content += inner[at];
    // Of a doubled quote only the first is kept: inner a""b gives a"b.
    if (inner[at] == '"' && at + 1 < inner.size() && inner[at + 1] == '"') ++at;
  }
  return content;
}

LineBreak next_line_break(std::string_view text, std::size_t from) {
  const std::size_t at = std::min(text.find_first_of("\r\n", from), text.size());
  // At the text end the length is 0, which list_records and line_breaks_in read as no break.
  if (at == text.size()) return {.at = at, .length = 0};
  const bool crlf = text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n';
  return {.at = at, .length = crlf ? std::size_t{2} : std::size_t{1}};
}

std::vector<ListRecord> list_records(std::string_view text, char delimiter) {
  std::vector<ListRecord> records;
  std::size_t line = 1;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t first_line = line;
    // record_end has already advanced `line` past the breaks inside quotes; the ++line below adds
    // the record's own closing break.
    const LineBreak end = next_line_break(text, record_end(text, start, line, delimiter));
    records.push_back(
        {.text = text.substr(start, end.at - start), .first_line = first_line, .last_line = line});
    start = end.at + end.length;
    ++line;
  }
  return records;
}

}  // namespace zelvo::extract
