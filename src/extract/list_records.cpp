#include "extract/list_records.hpp"

#include <algorithm>

namespace zelvo::extract {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Where the quoted field opened at `quote` closes, or npos when it never does.
std::size_t closing_quote(std::string_view text, std::size_t quote) {
  for (std::size_t at = quote + 1;; at += 2) {
    at = text.find('"', at);
    if (at == std::string_view::npos || at + 1 == text.size() || text[at + 1] != '"') return at;
  }
}

// One record's scan from `start`: where it ends (the offset of its line
// feed, or text.size()), counting the line feeds it passes in `line`.
std::size_t record_end(std::string_view text, std::size_t start, std::size_t& line) {
  std::size_t at = start;
  for (;;) {
    while (at < text.size() && is_blank(text[at])) ++at;
    if (at < text.size() && text[at] == '"') {
      const std::size_t close = closing_quote(text, at);
      if (close == std::string_view::npos) return std::min(text.find('\n', at), text.size());
      line += static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(at),
                                                  text.begin() + static_cast<std::ptrdiff_t>(close),
                                                  '\n'));
      at = close + 1;
    }
    const std::size_t stop = text.find_first_of(",\n", at);
    if (stop == std::string_view::npos || text[stop] == '\n') {
      return std::min(stop, text.size());
    }
    at = stop + 1;
  }
}

}  // namespace

std::variant<std::size_t, std::string_view> csv_field_end(std::string_view record,
                                                          std::size_t start) {
  std::size_t at = start;
  while (at < record.size() && is_blank(record[at])) ++at;
  if (at == record.size() || record[at] != '"') {
    return std::min(record.find(',', start), record.size());
  }
  const std::size_t close = closing_quote(record, at);
  if (close == std::string_view::npos) return std::string_view("a quoted field is not closed");
  for (at = close + 1; at < record.size() && is_blank(record[at]);) ++at;
  if (at < record.size() && record[at] != ',') {
    return std::string_view("text after the closing quote of a field");
  }
  return at;
}

std::string csv_field_text(std::string_view field) {
  if (field.size() < 2 || field.front() != '"' || field.back() != '"') return std::string(field);
  std::string content;
  const std::string_view inner = field.substr(1, field.size() - 2);
  for (std::size_t at = 0; at < inner.size(); ++at) {
    content += inner[at];
    if (inner[at] == '"' && at + 1 < inner.size() && inner[at + 1] == '"') ++at;
  }
  return content;
}

std::vector<ListRecord> list_records(std::string_view text) {
  std::vector<ListRecord> records;
  std::size_t line = 1;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t first_line = line;
    const std::size_t end = record_end(text, start, line);
    std::string_view record = text.substr(start, end - start);
    if (record.ends_with('\r')) record.remove_suffix(1);
    records.push_back({.text = record, .first_line = first_line, .last_line = line});
    start = end + 1;
    ++line;
  }
  return records;
}

}  // namespace zelvo::extract
