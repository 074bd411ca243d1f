#pragma once
// A console table with full box-drawing borders: a header row closed by a
// double rule, body rows separated by dashed rules, cells left-aligned with
// one blank on each side, every column as wide as its widest cell. Nothing is
// wrapped or cut; a cell holding line breaks spreads over several lines of
// its row. Cells are written console-safe (console_text.hpp).
//
//   ConsoleTable table({"S.no", "Name"});
//   table.add_row({"1", "Example"});
//   writer.text(table.render() + '\n');   // a LineWriter

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/console_text.hpp"

namespace zelvo {

class ConsoleTable {
 public:
  explicit ConsoleTable(std::vector<std::string> header);

  // A row with fewer cells than the header gets empty cells; extra cells are
  // dropped.
  void add_row(std::vector<std::string> cells);

  // The whole table, its lines joined by line feeds, without a final one.
  std::string render() const;

 private:
  std::vector<std::string> header_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace zelvo
