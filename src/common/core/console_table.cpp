#include "common/core/console_table.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace zelvo {
namespace {

// Characters of the borders and rules.
constexpr std::string_view kVertical = "│";
constexpr std::string_view kCellSeparator = "┆";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

struct Rule {
  std::string_view left, fill, cross, right;
};
constexpr Rule kTopRule{"┌", "─", "┬", "┐"};
constexpr Rule kHeaderRule{"╞", "═", "╪", "╡"};
constexpr Rule kRowRule{"├", "╌", "┼", "┤"};
constexpr Rule kBottomRule{"└", "─", "┴", "┘"};

bool is_control(UChar32 c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

std::size_t char_width(UChar32 c) {
  if (is_control(c)) return 0;
  const auto category = static_cast<UCharCategory>(u_charType(c));
  if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_FORMAT_CHAR ||
      (c >= 0x1160 && c <= 0x11FF)) {
    return 0;
  }
  const auto width = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
  return (width == U_EA_WIDE || width == U_EA_FULLWIDTH) ? 2 : 1;
}

// Calls visit(code point or negative for an invalid byte, its bytes) for
// every character of `text`.
template <class Visit>
void for_each_char(std::string_view text, Visit&& visit) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int64_t>(text.size());
  std::int64_t offset = 0;
  while (offset < length) {
    const std::int64_t start = offset;
    UChar32 c = 0;
    // U8_NEXT takes 32-bit offsets; walk in windows so any length works.
    const auto window = static_cast<std::int32_t>(
        std::min<std::int64_t>(length - start, std::numeric_limits<std::int32_t>::max()));
    std::int32_t step = 0;
    U8_NEXT(bytes + start, step, window, c);
    offset = start + step;
    visit(c, text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(step)));
  }
}

// One line of a cell as it is written: a tab becomes a blank, other control
// characters and invalid bytes become U+FFFD, so text from outside cannot
// move the cursor or send terminal commands.
std::string printable(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for_each_char(line, [&](UChar32 c, std::string_view bytes) {
    if (c == '\t') {
      out += ' ';
    } else if (c < 0 || is_control(c)) {
      out += kReplacement;
    } else {
      out += bytes;
    }
  });
  return out;
}

// The lines of a cell: split at line feeds, a carriage return before a line
// feed (or at the end) dropped.
std::vector<std::string> cell_lines(std::string_view cell) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const auto end = cell.find('\n', start);
    std::string_view line =
        cell.substr(start, end == std::string_view::npos ? cell.npos : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(printable(line));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

using RowLines = std::vector<std::vector<std::string>>;  // per cell, its lines

std::string rule(const Rule& r, const std::vector<std::size_t>& widths) {
  std::string out(r.left);
  for (std::size_t column = 0; column < widths.size(); ++column) {
    if (column > 0) out += r.cross;
    for (std::size_t i = 0; i < widths[column] + 2; ++i) out += r.fill;
  }
  out += r.right;
  return out;
}

void append_row(std::string& out, const RowLines& row, const std::vector<std::size_t>& widths) {
  std::size_t height = 1;
  for (const auto& cell : row) height = std::max(height, cell.size());
  for (std::size_t line = 0; line < height; ++line) {
    out += '\n';
    out += kVertical;
    for (std::size_t column = 0; column < widths.size(); ++column) {
      if (column > 0) out += kCellSeparator;
      const std::string& text = line < row[column].size() ? row[column][line] : std::string();
      out += ' ';
      out += text;
      out.append(widths[column] - display_width(text) + 1, ' ');
    }
    out += kVertical;
  }
}

}  // namespace

std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  for_each_char(text, [&](UChar32 c, std::string_view) { width += c < 0 ? 1 : char_width(c); });
  return width;
}

ConsoleTable::ConsoleTable(std::vector<std::string> header) : header_(std::move(header)) {}

void ConsoleTable::add_row(std::vector<std::string> cells) {
  cells.resize(header_.size());
  rows_.push_back(std::move(cells));
}

std::string ConsoleTable::render() const {
  auto split = [](const std::vector<std::string>& cells) {
    RowLines lines;
    for (const auto& cell : cells) lines.push_back(cell_lines(cell));
    return lines;
  };
  std::vector<RowLines> rows;
  rows.reserve(rows_.size() + 1);
  rows.push_back(split(header_));
  for (const auto& cells : rows_) rows.push_back(split(cells));

  std::vector<std::size_t> widths(header_.size(), 0);
  for (const auto& row : rows) {
    for (std::size_t column = 0; column < widths.size(); ++column) {
      for (const auto& line : row[column]) {
        widths[column] = std::max(widths[column], display_width(line));
      }
    }
  }

  std::string out = rule(kTopRule, widths);
  append_row(out, rows.front(), widths);
  out += '\n' + rule(kHeaderRule, widths);
  for (std::size_t index = 1; index < rows.size(); ++index) {
    if (index > 1) out += '\n' + rule(kRowRule, widths);
    append_row(out, rows[index], widths);
  }
  out += '\n' + rule(kBottomRule, widths);
  return out;
}

}  // namespace zelvo
