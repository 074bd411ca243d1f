/*
 * Draws a boxed table. render() splits the header and each row into per-cell lines and measures
 * each column by display_width across all of them. It then writes a top rule, the header row, a
 * double rule, the body rows separated by dashed rules, and a bottom rule. add_row pads or cuts
 * rows to the header's length, which render relies on when it indexes cells by column.
 */
#include "common/core/console_table.hpp"

#include <algorithm>

#include "common/core/console_text.hpp"

namespace zelvo {
namespace {

// Characters of the borders and rules.
constexpr std::string_view kVertical = "│";
constexpr std::string_view kCellSeparator = "┆";

struct Rule {
  std::string_view left, fill, cross, right;
};
constexpr Rule kTopRule{"┌", "─", "┬", "┐"};
constexpr Rule kHeaderRule{"╞", "═", "╪", "╡"};
constexpr Rule kRowRule{"├", "╌", "┼", "┤"};
constexpr Rule kBottomRule{"└", "─", "┴", "┘"};

// The lines of a cell, console-safe (a carriage return before a line feed
// dropped).
std::vector<std::string> cell_lines(std::string_view cell) {
  const std::string safe = console_safe_lines(cell);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const auto end = safe.find('\n', start);
    // A cell always gives at least one line: an empty cell gives one empty line, and a trailing
    // line feed adds an empty last line.
    lines.push_back(safe.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

using RowLines = std::vector<std::vector<std::string>>;  // per cell, its lines

std::string rule(const Rule& r, const std::vector<std::size_t>& widths) {
  std::string out(r.left);
  for (std::size_t column = 0; column < widths.size(); ++column) {
    if (column > 0) out += r.cross;
    // Each column's rule is its width plus 2 for the blank on each side, so widths {4, 7} give ┌,
    // 6 ─, ┬, 9 ─, ┐.
    for (std::size_t i = 0; i < widths[column] + 2; ++i) out += r.fill;
  }
  out += r.right;
  return out;
}

void append_row(std::string& out, const RowLines& row, const std::vector<std::size_t>& widths) {
  std::size_t height = 1;
  // The row is as tall as its tallest cell; shorter cells are filled out with empty lines.
  for (const auto& cell : row) height = std::max(height, cell.size());
  for (std::size_t line = 0; line < height; ++line) {
    out += '\n';
    out += kVertical;
    for (std::size_t column = 0; column < widths.size(); ++column) {
      if (column > 0) out += kCellSeparator;
      const std::string& text = line < row[column].size() ? row[column][line] : std::string();
      out += ' ';
      out += text;
      // Padding counts display columns, not bytes, so a character two columns wide gets one blank
      // fewer; the +1 is the right-hand margin.
      out.append(widths[column] - display_width(text) + 1, ' ');
    }
    out += kVertical;
  }
}

}  // namespace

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
  // Dashed rules go only between body rows, so a table with no rows has the double rule directly
  // above the bottom rule.
  out += '\n' + rule(kHeaderRule, widths);
  for (std::size_t index = 1; index < rows.size(); ++index) {
    if (index > 1) out += '\n' + rule(kRowRule, widths);
    append_row(out, rows[index], widths);
  }
  out += '\n' + rule(kBottomRule, widths);
  return out;
}

}  // namespace zelvo
