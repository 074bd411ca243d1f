#include "publish/exports/detail/csv_file.hpp"

#include <string_view>
#include <vector>

#include "common/platform/atomic_file.hpp"
#include "common/text/unseen_lead.hpp"
#include "common/text/utf8.hpp"

namespace zelvo::publish::detail {
namespace {

bool needs_quotes(std::string_view field) {
  return field.find_first_of(",\"\r\n") != std::string_view::npos;
}

// "=", "+", "-", "@" in any of their compatibility forms (fullwidth, small,
// superscript, subscript), the minus sign U+2212 (and its forms), TAB and CR.
bool is_formula_sign(char32_t c) {
  if (c == U'\t' || c == U'\r') return true;
  const char32_t form = text::compatibility_form(c);
  return form == U'=' || form == U'+' || form == U'-' || form == U'@' || form == U'\u2212';
}

// Whether the first character a spreadsheet sees, past any that show as
// nothing or as a blank (by their Unicode properties), is a formula's sign.
bool starts_formula(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const text::DecodedChar c = text::decode_at(text, at);
    if (!c.valid) return false;
    if (is_formula_sign(c.code_point)) return true;
    if (!text::is_unseen_lead(c.code_point)) return false;
    at += c.length;
  }
  return false;
}

// The controls and marks that reorder the text shown around them: U+202A..
// U+202E (E2 80 AA..AE), U+2066..U+2069 (E2 81 A6..A9), the marks U+200E,
// U+200F (E2 80 8E, 8F) and U+061C (D8 9C). Their length in bytes, or 0.
std::size_t bidi_control_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const std::size_t left = text.size() - at;
  if (left >= 2 && byte(0) == 0xd8 && byte(1) == 0x9c) return 2;
  if (left < 3 || byte(0) != 0xe2) return 0;
  const bool embedding = byte(1) == 0x80 && byte(2) >= 0xaa && byte(2) <= 0xae;
  const bool mark = byte(1) == 0x80 && (byte(2) == 0x8e || byte(2) == 0x8f);
  const bool isolate = byte(1) == 0x81 && byte(2) >= 0xa6 && byte(2) <= 0xa9;
  return embedding || mark || isolate ? 3 : 0;
}

bool is_c0_or_del(unsigned char byte) {
  return (byte < 0x20 && byte != '\t' && byte != '\r' && byte != '\n') || byte == 0x7f;
}

// U+0080..U+009F, encoded as C2 80..C2 9F.
bool starts_c1(std::string_view text, std::size_t at) {
  return static_cast<unsigned char>(text[at]) == 0xc2 && at + 1 < text.size() &&
         static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
         static_cast<unsigned char>(text[at + 1]) <= 0x9f;
}

std::string cell_text(const db::Statement& rows, int column) {
  // The type first: reading a number as text may convert the stored value.
  const db::ColumnType type = rows.column_type(column);
  std::string value = rows.column_text(column);
  if (type != db::ColumnType::Text && type != db::ColumnType::Blob) return value;
  return spreadsheet_text(value);
}

}  // namespace

void append_csv_field(std::string& out, std::string_view field) {
  if (!needs_quotes(field)) {
    out.append(field);
    return;
  }
  out += '"';
  for (const char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

std::string spreadsheet_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 1);
  if (starts_formula(text)) out += '\'';
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (is_c0_or_del(static_cast<unsigned char>(text[at]))) {
      text::append_utf8(out, text::kReplacementCharacter);
    } else if (starts_c1(text, at)) {
      text::append_utf8(out, text::kReplacementCharacter);
      ++at;
    } else if (const std::size_t length = bidi_control_length(text, at); length > 0) {
      text::append_utf8(out, text::kReplacementCharacter);
      at += length - 1;
    } else {
      out += text[at];
    }
  }
  return out;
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
  std::vector<std::string> values(header.size());
  std::vector<std::string_view> fields(header.size());
  std::uint64_t records = 0;
  while (rows.step()) {
    for (std::size_t column = 0; column < values.size(); ++column) {
      values[column] = cell_text(rows, static_cast<int>(column));
      fields[column] = values[column];
    }
    record.clear();
    append_csv_record(record, fields);
    file.write(record);
    ++records;
  }
  file.commit();
  return records;
}

}  // namespace zelvo::publish::detail
