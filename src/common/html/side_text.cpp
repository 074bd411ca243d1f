#include "common/html/side_text.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "common/html/css_selector.hpp"
#include "common/html/detail/wrapped_values.hpp"
#include "common/text/ascii.hpp"
#include "common/text/digest_names.hpp"
#include "common/text/text.hpp"

namespace zelvo::html {
namespace {

constexpr std::string_view kNoBreakSpace = "\u00A0";

const Selector& side_elements() {
  static const Selector kSide{"pre, code, td, th, blockquote, table, p, dd, div"};
  return kSide;
}

const Selector& rows_selector() {
  static const Selector kRows{"tr"};
  return kRows;
}

const Selector& code_selector() {
  static const Selector kCode{"pre, code"};
  return kCode;
}

bool is_code(Element element) {
  const std::string_view name = element.local_name();
  return name == "pre" || name == "code";
}

bool is_cell(Element element) {
  const std::string_view name = element.local_name();
  return name == "td" || name == "th";
}

// Elements whose end ends a line of code (a highlighter's div per line).
bool ends_line(Element element) {
  static constexpr std::array<std::string_view, 34> kBlocks = {
      "address", "article",  "aside",      "blockquote", "dd",     "details", "dialog", "div", "dl",
      "dt",      "fieldset", "figcaption", "figure",     "footer", "form",    "h1",     "h2",  "h3",
      "h4",      "h5",       "h6",         "header",     "hr",     "li",      "main",   "nav", "ol",
      "p",       "pre",      "section",    "summary",    "table",  "tr",      "ul"};
  return std::find(kBlocks.begin(), kBlocks.end(), element.local_name()) != kBlocks.end();
}

// Whether `ancestor` holds `element` (below `container`).
bool holds(Element ancestor, Element element, Element container) {
  for (auto parent = element.parent(); parent && *parent != container; parent = parent->parent()) {
    if (*parent == ancestor) return true;
  }
  return false;
}

std::string with_spaces_for_no_break(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t found = text.find(kNoBreakSpace); found != std::string_view::npos;
       found = text.find(kNoBreakSpace, start)) {
    out.append(text.substr(start, found - start));
    out += ' ';
    start = found + kNoBreakSpace.size();
  }
  out.append(text.substr(start));
  return out;
}

// White space with a line feed between block elements: the markup's layout.
bool is_markup_layout(std::string_view text) {
  return text.find('\n') != std::string_view::npos &&
         text.find_first_not_of(" \t\r\n\f") == std::string_view::npos;
}

// Whether a cell holds only line numbers, or nothing (numbers drawn by
// style).
bool is_line_numbers(Element cell) {
  const std::string numbers = cell.text("\n", TextFilter::skip_page_code);
  return std::all_of(numbers.begin(), numbers.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == ' ' || c == '\n' || c == '\t' || c == '\r';
  });
}

// The line numbers of a code table: the first of the two cells of a row.
bool is_gutter(Element element) {
  if (!is_cell(element)) return false;
  const auto row = element.parent();
  if (!row) return false;
  std::vector<Element> cells;
  for (const Element child : row->children()) {
    if (is_cell(child)) cells.push_back(child);
  }
  return cells.size() == 2 && cells[0] == element && is_line_numbers(element);
}

// Code as a reader sees it: its text as written, a line break for each br
// and at the end of each block element (unless the line has ended already),
// no-break spaces as spaces, without the line numbers of a code table. A
// line feed that the markup writes right after a br, and white space
// between block elements, are the markup's own layout and are not read.
class CodeReader : public NodeVisitor {
 public:
  explicit CodeReader(std::string& out) : out_(out) {}

  void text(std::string_view text) override {
    if (after_block_ && is_markup_layout(text)) return;
    if (after_break_) {
      if (text.starts_with("\r\n")) {
        text.remove_prefix(2);
      } else if (text.starts_with('\n')) {
        text.remove_prefix(1);
      }
    }
    after_break_ = false;
    after_block_ = false;
    out_ += with_spaces_for_no_break(text);
  }

  bool enter(Element element) override {
    if (element.local_name() == "br") {
      out_ += '\n';
      after_break_ = true;
    }
    return !is_gutter(element);
  }

  void leave(Element element) override {
    if (!ends_line(element)) return;
    if (!out_.empty() && out_.back() != '\n') out_ += '\n';
    after_block_ = true;
  }

 private:
  std::string& out_;
  bool after_break_ = false;
  bool after_block_ = true;  // the start of the code counts as the end of a block
};

// Text nodes joined by `separator`, except across a wbr, which breaks no
// word (word_break_joins). A cell or quotation has its text nodes on lines of
// their own, so the words of neighbouring paragraphs stay apart. A line feed
// that the markup writes right after a br is its layout, not an empty line.
class CellReader : public NodeVisitor {
 public:
  explicit CellReader(std::string& out, char separator = '\n') : out_(out), separator_(separator) {}

  void text(std::string_view text) override {
    if (after_break_) {
      after_break_ = false;
      if (text.starts_with("\r\n")) {
        text.remove_prefix(2);
      } else if (text.starts_with('\n')) {
        text.remove_prefix(1);
      }
      if (text.empty()) return;
    }
    if (!first_ && !(glued_ && word_break_joins(text))) out_ += separator_;
    out_ += text;
    first_ = false;
    glued_ = false;
  }

  bool enter(Element element) override {
    const std::string_view name = element.local_name();
    if (name == "wbr" && !first_) glued_ = true;
    if (name == "br") after_break_ = true;
    return true;
  }

  void leave(Element) override {}

 private:
  std::string& out_;
  char separator_;
  bool first_ = true;
  bool glued_ = false;
  bool after_break_ = false;
};

std::string code_text(Element element) {
  std::string out;
  CodeReader reader(out);
  element.walk(reader, TextFilter::skip_page_code);
  return out;
}

// The rows of `table` itself (not those of a table inside it), each with its
// cells.
std::vector<std::vector<Element>> table_rows(Element table) {
  std::vector<std::vector<Element>> rows;
  for (const Element row : select_all(table, rows_selector())) {
    std::optional<Element> owner = row.parent();
    while (owner && owner->local_name() != "table") owner = owner->parent();
    if (!owner || *owner != table) continue;
    std::vector<Element> cells;
    for (const Element child : row.children()) {
      if (is_cell(child)) cells.push_back(child);
    }
    rows.push_back(std::move(cells));
  }
  return rows;
}

bool looks_like_code_cell(Element cell) {
  const auto classes = cell.attribute("class");
  return (classes && classes->find("code") != std::string_view::npos) ||
         select_first(cell, code_selector()).has_value();
}

// The rows of a code highlighter's table: every row a cell of line numbers
// (the gutter, perhaps empty when the numbers are drawn by style) and one
// cell of code, the code marked as such; none when `table` is no such table.
std::optional<std::vector<std::vector<Element>>> highlighter_rows(Element table) {
  auto rows = table_rows(table);
  if (rows.empty()) return std::nullopt;
  bool code_marked = false;
  for (const auto& cells : rows) {
    if (cells.size() != 2 || !is_line_numbers(cells[0])) return std::nullopt;
    code_marked = code_marked || looks_like_code_cell(cells[1]);
  }
  if (!code_marked) return std::nullopt;
  return rows;
}

// A code highlighter's code, read row by row without the gutter; none when
// `table` is no highlighter's table.
std::optional<std::string> highlighter_code(Element table) {
  const auto rows = highlighter_rows(table);
  if (!rows) return std::nullopt;
  std::string code;
  for (const auto& cells : *rows) {
    if (!code.empty() && code.back() != '\n') code += '\n';
    CodeReader reader(code);
    cells[1].walk(reader, TextFilter::skip_page_code);
  }
  return code;
}

// A row's first cell of a few words names what the row holds ("SHA-256",
// "File hash"); a longer one is a note.
constexpr std::size_t kLabelWords = 4;

// The labels of a cell: its row's label cells (the first cell, when that is
// another one of a few words or a header cell, and any other cell, before or
// after it, that names a digest type and nothing else: "SHA256" in a Type
// column), and the cell over its column in the table's first row (unless
// that is its own row). The row's other cells (file names, notes) name
// nothing the cell holds.
std::vector<std::string> cell_labels(Element cell) {
  std::vector<std::string> labels;
  const auto row = cell.parent();
  if (!row || row->local_name() != "tr") return labels;
  std::size_t column = 0;
  std::size_t index = 0;
  for (const Element child : row->children()) {
    if (!is_cell(child)) continue;
    if (child == cell) {
      column = index++;
      continue;
    }
    std::string text = child.text(" ", TextFilter::skip_page_code);
    const bool short_first =
        index == 0 && (child.local_name() == "th" || text::word_count(text) <= kLabelWords);
    if (short_first || (text::word_count(text) <= kLabelWords && text::is_digest_type_name(text))) {
      labels.push_back(std::move(text));
    }
    ++index;
  }
  std::optional<Element> table = row->parent();
  while (table && table->local_name() != "table") table = table->parent();
  const auto first_row = table ? select_first(*table, rows_selector()) : std::nullopt;
  if (!first_row || *first_row == *row) return labels;
  index = 0;
  for (const Element child : first_row->children()) {
    if (!is_cell(child)) continue;
    if (index++ == column) labels.push_back(child.text(" ", TextFilter::skip_page_code));
  }
  return labels;
}

// The labels of a paragraph: its own text, and the element just before it
// when that is a label.
std::vector<std::string> paragraph_labels(Element paragraph) {
  std::vector<std::string> labels = {paragraph.text(" ", TextFilter::skip_page_code)};
  const auto parent = paragraph.parent();
  if (!parent) return labels;
  std::optional<Element> before;
  for (const Element child : parent->children()) {
    if (child == paragraph) break;
    before = child;
  }
  if (!before) return labels;
  std::string label = before->text(" ", TextFilter::skip_page_code);
  if (detail::labels_what_follows(label)) labels.push_back(std::move(label));
  return labels;
}

// The labels of a description: the term it describes (the last dt before
// it).
std::vector<std::string> description_labels(Element description) {
  std::vector<std::string> labels;
  const auto list = description.parent();
  if (!list) return labels;
  std::optional<Element> term;
  for (const Element child : list->children()) {
    if (child == description) break;
    if (child.local_name() == "dt") term = child;
  }
  if (term) labels.push_back(term->text(" ", TextFilter::skip_page_code));
  return labels;
}

// The labels of a side element's values: a cell's, a paragraph's, a
// description's, none for a quotation.
std::vector<std::string> block_labels(Element element) {
  const std::string_view name = element.local_name();
  if (name == "p") return paragraph_labels(element);
  if (name == "dd") return description_labels(element);
  if (is_cell(element)) return cell_labels(element);
  return {};
}

std::string cell_text(Element element) {
  std::string out;
  CellReader reader(out);
  element.walk(reader, TextFilter::skip_page_code);
  out = detail::joined_invisible_breaks(
      out, [element] { return detail::names_md5_not_sha256(block_labels(element)); });
  if (out.find('\n') == std::string::npos) return out;
  return detail::joined_wrapped_lines(
      out, [element] { return detail::names_sha256_alone(block_labels(element)); });
}

// A cell that holds a table lays the page out; its own cells are read.
bool is_layout_cell(Element element) {
  static const Selector kTable{"table"};
  return is_cell(element) && select_first(element, kTable).has_value();
}

// A paragraph written in lines: one that holds a br.
bool is_written_in_lines(Element paragraph) {
  static const Selector kBreak{"br"};
  return select_first(paragraph, kBreak).has_value();
}

// Counts the child divisions of a division that hold text and inline
// elements only; fails at any other child, or text beside them.
class LineDivisions : public NodeVisitor {
 public:
  void text(std::string_view text) override {
    if (!text::trim(text).empty()) other_ = true;
  }

  bool enter(Element element) override {
    static const Selector kBlocks{
        "address, article, aside, blockquote, dd, details, div, dl, dt, fieldset, figure, "
        "footer, form, h1, h2, h3, h4, h5, h6, header, hr, li, main, nav, ol, p, pre, section, "
        "table, ul"};
    if (element.local_name() != "div" || select_first(element, kBlocks)) {
      other_ = true;
    } else {
      ++lines_;
    }
    return false;  // the children's own content is not walked here
  }

  void leave(Element) override {}

  // The number of line divisions; none when the division holds anything else.
  std::optional<std::size_t> lines() const { return other_ ? std::nullopt : std::optional(lines_); }

 private:
  std::size_t lines_ = 0;
  bool other_ = false;
};

// Lines start indented with spaces, tabs or no-break spaces.
bool has_indented_line(std::string_view lines) {
  for (std::size_t start = 0; start < lines.size();) {
    const std::string_view line = lines.substr(start, lines.find('\n', start) - start);
    if (line.starts_with(' ') || line.starts_with('\t') || line.starts_with(kNoBreakSpace)) {
      if (!text::trim(line).empty()) return true;
    }
    if (start + line.size() >= lines.size()) break;
    start += line.size() + 1;
  }
  return false;
}

// The code of a division written in lines, one division per line, as rich
// editors write what is typed line by line: at least three lines, some of
// them indented (code, a rule); none for any other division.
std::optional<std::string> division_lines(Element division) {
  constexpr std::size_t kMinLines = 3;
  LineDivisions children;
  division.walk(children);
  const std::optional<std::size_t> lines = children.lines();
  if (!lines || *lines < kMinLines) return std::nullopt;
  std::string code = code_text(division);
  if (!has_indented_line(code)) return std::nullopt;
  return code;
}

// The text of one side element, none when it is not read as one block.
std::optional<std::string> block_text(Element element, SideParts parts) {
  const std::string_view name = element.local_name();
  if (name == "table") return highlighter_code(element);
  if (is_code(element)) return code_text(element);
  if (parts == SideParts::code_only || is_layout_cell(element)) return std::nullopt;
  if (name == "div") return division_lines(element);
  if (name == "p" && !is_written_in_lines(element)) return std::nullopt;
  return cell_text(element);
}

// The text beside the code blocks: text nodes joined by a space, or by a
// line break where a br or the edge of a block element lies between them;
// code blocks are passed over.
class TextBesideCode : public NodeVisitor {
 public:
  explicit TextBesideCode(std::string& out) : out_(out) {}

  void text(std::string_view text) override {
    if (!first_) out_ += line_ends_ ? '\n' : ' ';
    out_ += text;
    first_ = false;
    line_ends_ = false;
  }

  bool enter(Element element) override {
    const bool code = is_code(element) || is_code_table(element);
    if (code || ends_line(element) || element.local_name() == "br") line_ends_ = true;
    return !code;
  }

  void leave(Element element) override {
    if (ends_line(element)) line_ends_ = true;
  }

 private:
  std::string& out_;
  bool first_ = true;
  bool line_ends_ = false;
};

}  // namespace

bool word_break_joins(std::string_view next) {
  if (next.empty() || !ascii::is_alpha(next.front())) return true;
  const std::size_t scheme_end = std::min(
      next.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-."),
      next.size());
  return !next.substr(scheme_end).starts_with("://");
}

bool is_code_table(Element element) {
  return element.local_name() == "table" && highlighter_rows(element).has_value();
}

std::string text_joined_at_wbr(Element element) {
  std::string out;
  CellReader reader(out, ' ');
  element.walk(reader);
  return out;
}

std::string text_beside_code(Element root) {
  std::string out;
  TextBesideCode reader(out);
  root.walk(reader, TextFilter::skip_page_code);
  return out;
}

std::string side_text(Element container, SideParts parts) {
  std::string joined;
  std::optional<Element> last_block;
  for (const Element element : select_all(container, side_elements())) {
    if (last_block && holds(*last_block, element, container)) continue;
    const std::optional<std::string> block = block_text(element, parts);
    if (!block) continue;
    last_block = element;
    if (text::trim(*block).empty()) continue;
    if (!joined.empty()) joined += "\n\n";
    joined += *block;
  }
  return joined;
}

}  // namespace zelvo::html
