// The box-drawn console table: widths, multi-line cells, hostile text.

#include "common/core/console_table.hpp"

#include <gtest/gtest.h>

namespace zelvo {
namespace {

TEST(ConsoleTable, HeaderOnlyTableIsClosedByTheDoubleRule) {
  // Each column is as wide as its widest cell plus one blank on each side, so "Bee" gives a rule
  // of five columns.
  ConsoleTable table({"A", "Bee"});
  EXPECT_EQ(table.render(),
            "┌───┬─────┐\n"
            "│ A ┆ Bee │\n"
            "╞═══╪═════╡\n"
            "└───┴─────┘");
}

TEST(ConsoleTable, RowsAreSeparatedAndMultiLineCellsSpreadOverTheirRow) {
  ConsoleTable table({"n", "text"});
  // The CR LF splits the cell into two lines and the row grows to its tallest cell; the short
  // second row gets an empty cell for its missing column.
  table.add_row({"1", "one\r\ntwo"});
  table.add_row({"22"});
  EXPECT_EQ(table.render(),
            "┌────┬──────┐\n"
            "│ n  ┆ text │\n"
            "╞════╪══════╡\n"
            "│ 1  ┆ one  │\n"
            "│    ┆ two  │\n"
            "├╌╌╌╌┼╌╌╌╌╌╌┤\n"
            "│ 22 ┆      │\n"
            "└────┴──────┘");
}

TEST(ConsoleTable, WideCharactersTakeTwoColumns) {
  ConsoleTable table({"x"});
  // The two CJK characters take four columns, while e plus a combining accent counts as one.
  table.add_row({"张伟"});
  table.add_row({"e\xCC\x81"});  // e + combining acute
  EXPECT_EQ(table.render(),
            "┌──────┐\n"
            "│ x    │\n"
            "╞══════╡\n"
            "│ 张伟 │\n"
            "├╌╌╌╌╌╌┤\n"
            "│ e\xCC\x81    │\n"
            "└──────┘");
}

TEST(ConsoleTable, ControlCharactersAndBadBytesCannotReachTheTerminal) {
  ConsoleTable table({"x"});
  // The escape and the invalid byte each become one U+FFFD and the tab a blank, so the cell is
  // nine columns wide and the rule eleven.
  table.add_row({"a\x1b[2Jb\tc\xff"});
  EXPECT_EQ(table.render(),
            "┌───────────┐\n"
            "│ x         │\n"
            "╞═══════════╡\n"
            "│ a\xEF\xBF\xBD[2Jb c\xEF\xBF\xBD │\n"
            "└───────────┘");
}

TEST(DisplayWidth, CountsTerminalColumns) {
  EXPECT_EQ(display_width(""), 0u);
  EXPECT_EQ(display_width("abc"), 3u);
  EXPECT_EQ(display_width("日本"), 4u);
  EXPECT_EQ(display_width("\xEF\xBC\xA1"), 2u);   // full-width A
  EXPECT_EQ(display_width("a\xE2\x80\x8B"), 1u);  // zero-width space (format)
  // Each invalid byte counts as one column.
  EXPECT_EQ(display_width("\xff\xfe"), 2u);
}

}  // namespace
}  // namespace zelvo
