#include "summarize/main_text.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_set>
#include <vector>

#include "common/html/css_selector.hpp"
#include "common/html/html.hpp"
#include "common/html/page_code.hpp"
#include "common/html/side_text.hpp"
#include "common/regex/regex.hpp"
#include "common/text/ascii.hpp"
#include "common/text/text.hpp"
#include "summarize/text_key.hpp"

namespace zelvo::summarize {

namespace {

constexpr std::size_t kMinBlockBytes = 40;
constexpr std::size_t kShortLineWords = 3;
constexpr std::size_t kShortLineBytes = 60;
constexpr std::size_t kStartBlockWords = 7;
constexpr std::string_view kNoBreakSpace = "\u00A0";

// Where the article most likely is, in order of preference; body is the last
// resort.
const std::array<html::Selector, 5>& content_root_selectors() {
  static const std::array<html::Selector, 5> selectors = {
      html::Selector("article"),
      html::Selector("main"),
      html::Selector("[role=main]"),
      html::Selector(".post-content,.entry-content,.article-body,.story-body,.content,"
                     ".post-body,#content"),
      html::Selector("body"),
  };
  return selectors;
}

const html::Selector& block_selector() {
  static const html::Selector selector("p, div, li, pre, code");
  return selector;
}

// A division holding any of these (or a code block) gives its text through
// them instead.
const html::Selector& nested_block_selector() {
  static const html::Selector selector("p, li, h1, h2, ul, ol, pre");
  return selector;
}

const html::Selector& code_selector() {
  static const html::Selector selector("code");
  return selector;
}

const Regex& page_script_line_re() {
  static const Regex re(
      R"((?xi) ^\s*(;?NREUM|window\.|dataLayer|gtag|Optanon|OneTrust|document\.|cookie)\b)");
  return re;
}

const Regex& page_css_line_re() {
  static const Regex re(R"((?i)^\s*[@.#]?[[:alnum:]_\-]+\s*\{[^}]*\}\s*$)");
  return re;
}

const Regex& page_brace_line_re() {
  static const Regex re(R"(^\s*[{};]+\s*$)");
  return re;
}

bool is_code_element(html::Element element) {
  const std::string_view name = element.local_name();
  return name == "pre" || name == "code";
}

// Whether the element's text has a line break between two characters that
// are not white space: a code element of one line is inline code, whose
// text comes with the text around it.
bool spans_lines(html::Element element) {
  bool text_seen = false;
  bool break_seen = false;
  for (const std::string_view node : element.text_nodes()) {
    for (const char c : node) {
      if (c == '\n') {
        if (text_seen) break_seen = true;
      } else if (!ascii::is_blank(c)) {
        if (break_seen) return true;
        text_seen = true;
      }
    }
  }
  return false;
}

// What a reader's view of the page below `root` leaves out: page code and
// players, which a reader never sees, and the code that the side text reads
// in its lines (html::side_text: a pre, a code element of several lines, a
// code highlighter's table), so that the finders read a rule once, as
// written, and not again with its lines run together. Code inside a table
// cell or quotation stays when the side text reads those (`cells_read`):
// it is read there as the cell's text.
class ReaderView {
 public:
  ReaderView(html::Element root, bool cells_read) : root_(root), cells_read_(cells_read) {
    static const html::Selector kTables("table");
    for (const html::Element table : html::select_all(root, kTables)) {
      if (html::is_code_table(table)) code_tables_.push_back(table);
    }
  }

  // Whether the reader's view passes over the element with its content.
  bool passes_over(html::Element element) const {
    const std::string_view name = element.local_name();
    if (name == "script" || name == "style" || name == "noscript" || name == "template" ||
        html::is_media_player(element)) {
      return true;
    }
    return is_code(element) && !(cells_read_ && inside_cell(element));
  }

  // Whether the element or one of its ancestors below the root is passed over.
  bool hides(html::Element element) const {
    for (auto parent = element.parent(); parent && *parent != root_; parent = parent->parent()) {
      if (passes_over(*parent)) return true;
    }
    return passes_over(element);
  }

 private:
  bool is_code(html::Element element) const {
    const std::string_view name = element.local_name();
    if (name == "pre") return true;
    if (name == "code") return spans_lines(element);
    return name == "table" &&
           std::find(code_tables_.begin(), code_tables_.end(), element) != code_tables_.end();
  }

  // Whether a table cell (not one that lays the page out with a table) or a
  // quotation holds the element below the root.
  bool inside_cell(html::Element element) const {
    static const html::Selector kTable("table");
    for (auto parent = element.parent(); parent && *parent != root_; parent = parent->parent()) {
      const std::string_view name = parent->local_name();
      if (name == "blockquote") return true;
      if ((name == "td" || name == "th") && !html::select_first(*parent, kTable)) return true;
    }
    return false;
  }

  html::Element root_;
  bool cells_read_;
  std::vector<html::Element> code_tables_;
};

// The text nodes a reader sees below an element, joined without a separator,
// but where a wbr stands before a link of its own (html::word_break_joins).
class ReaderText : public html::NodeVisitor {
 public:
  explicit ReaderText(const ReaderView& view) : view_(view) {}
  void text(std::string_view text) override {
    if (after_word_break_ && !out.empty() && !html::word_break_joins(text)) out += ' ';
    after_word_break_ = false;
    out += text;
  }
  bool enter(html::Element element) override {
    if (element.local_name() == "wbr") after_word_break_ = true;
    return !view_.passes_over(element);
  }
  void leave(html::Element) override {}

  std::string out;

 private:
  const ReaderView& view_;
  bool after_word_break_ = false;
};

// The element's text as the reader's view shows it; every text node (the
// raw text of script and style included) without one.
std::string element_text(html::Element element, const ReaderView* reader) {
  if (reader == nullptr) return element.text("");
  ReaderText text(*reader);
  element.walk(text, html::TextFilter::skip_page_code);
  return std::move(text.out);
}

std::optional<html::Element> content_root(const html::Document& document) {
  for (const html::Selector& selector : content_root_selectors()) {
    if (std::optional<html::Element> root = html::select_first(document, selector)) return root;
  }
  return std::nullopt;
}

bool is_kept_line(std::string_view line) {
  if (line.empty()) return false;
  if (page_script_line_re().is_match(line) || page_css_line_re().is_match(line) ||
      page_brace_line_re().is_match(line)) {
    return false;
  }
  return line.size() >= kShortLineBytes || text::word_count(line) >= kShortLineWords;
}

std::string replace_no_break_spaces(std::string text) {
  std::size_t found = text.find(kNoBreakSpace);
  if (found == std::string::npos) return text;
  std::size_t kept = found;
  while (found < text.size()) {
    if (text.compare(found, kNoBreakSpace.size(), kNoBreakSpace) == 0) {
      text[kept++] = ' ';
      found += kNoBreakSpace.size();
    } else {
      text[kept++] = text[found++];
    }
  }
  text.resize(kept);
  return text;
}

// The element's text with script, style and crumb lines dropped and the
// other lines joined by one space; empty when nothing is left.
std::string block_text(html::Element element, const ReaderView* reader) {
  const std::string all = replace_no_break_spaces(element_text(element, reader));
  std::string_view rest = text::trim(all);
  std::string block;
  while (!rest.empty()) {
    const std::size_t feed = rest.find('\n');
    std::string_view line = rest.substr(0, feed);
    rest = feed == std::string_view::npos ? std::string_view() : rest.substr(feed + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = text::trim(line);
    if (!is_kept_line(line)) continue;
    if (!block.empty()) block += ' ';
    block += line;
  }
  return block;
}

bool inside_pre(html::Element element, html::Element root) {
  for (auto parent = element.parent(); parent && *parent != root; parent = parent->parent()) {
    if (parent->local_name() == "pre") return true;
  }
  return false;
}

// The text of a code block with its lines as written: no-break spaces
// replaced, blank lines at its start and white space at its end removed
// (the indentation of its first line stays).
std::string code_text(html::Element element) {
  const std::string all = replace_no_break_spaces(element.text(""));
  std::string_view code = text::trim_end(all);
  const std::size_t indented = code.size() - text::trim_start(code).size();
  const std::size_t last_blank_line_end = code.substr(0, indented).rfind('\n');
  if (last_blank_line_end != std::string_view::npos) code.remove_prefix(last_blank_line_end + 1);
  return std::string(code);
}

// The text of a code block: a pre element, or a code element of more than
// one line, that is not inside a pre (whose text holds it already).
std::optional<std::string> code_block(html::Element element, html::Element root) {
  if (inside_pre(element, root)) return std::nullopt;
  if (element.local_name() == "code" && !spans_lines(element)) return std::nullopt;
  std::string code = code_text(element);
  if (code.empty()) return std::nullopt;
  return code;
}

// Whether a division holds a code block: a pre (see nested_block_selector)
// or a code element of more than one line that is not inside a pre.
bool holds_code_block(html::Element division, html::Element root) {
  if (inside_pre(division, root)) return false;
  const std::vector<html::Element> codes = html::select_all(division, code_selector());
  return std::any_of(codes.begin(), codes.end(), spans_lines);
}

bool gives_text_through_children(html::Element element, html::Element root) {
  if (element.local_name() != "div") return false;
  return html::select_first(element, nested_block_selector()).has_value() ||
         holds_code_block(element, root);
}

// One block of the main text. Code keeps its lines, and neither the length
// rule nor the start rule drops it.
struct Block {
  std::string text;
  bool is_code = false;
};

// The distinct blocks below the root, in document order.
// With `reader`, the blocks of the reader's view, without JSON data for the
// page's scripts.
std::vector<Block> collect_blocks(html::Element root, const ReaderView* reader) {
  std::vector<Block> blocks;
  std::unordered_set<std::string> keys;
  const auto add = [&](std::string text, bool is_code) {
    if (!keys.insert(normalize_text_key(text)).second) return;
    blocks.push_back({std::move(text), is_code});
  };
  for (html::Element element : html::select_all(root, block_selector())) {
    if (reader != nullptr && reader->hides(element)) continue;
    if (is_code_element(element)) {
      if (std::optional<std::string> code = code_block(element, root)) {
        add(std::move(*code), true);
      }
      continue;
    }
    if (gives_text_through_children(element, root)) continue;
    std::string block = block_text(element, reader);
    if (reader != nullptr && html::is_json_data(block) && html::is_script_data(element, root))
      continue;
    if (block.size() >= kMinBlockBytes) add(std::move(block), false);
  }
  return blocks;
}

// The blocks, separated by an empty line, without the text blocks before the
// first text block of seven or more words (none are dropped when no text
// block is that long). Code blocks are all kept.
std::string join_from_first_long_block(const std::vector<Block>& blocks) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (!blocks[i].is_code && text::word_count(blocks[i].text) >= kStartBlockWords) {
      start = i;
      break;
    }
  }
  std::string joined;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i < start && !blocks[i].is_code) continue;
    if (!joined.empty()) joined += "\n\n";
    joined += blocks[i].text;
  }
  return joined;
}

// Drops the second sentence when it repeats the first (a title followed by
// the same sentence as the lead, say).
std::string drop_repeated_first_sentence(std::string text) {
  const std::size_t first_mark = text.find_first_of(".!?");
  if (first_mark == std::string::npos) return text;
  const std::size_t second_mark = text.find_first_of(".!?", first_mark + 1);
  if (second_mark == std::string::npos) return text;
  const std::string_view all = text;
  const std::string_view first = text::trim(all.substr(0, first_mark + 1));
  const std::string_view second = text::trim(all.substr(first_mark + 1, second_mark - first_mark));
  if (normalize_text_key(first) != normalize_text_key(second)) return text;
  std::string result(first);
  result.append(all.substr(second_mark + 1));
  return result;
}

std::string main_text_of(html::Element root, const ReaderView* reader = nullptr) {
  const std::vector<Block> blocks = collect_blocks(root, reader);
  return drop_repeated_first_sentence(join_from_first_long_block(blocks));
}

}  // namespace

std::string html_to_main_text(std::string_view html) {
  const html::Document document = html::Document::parse(html);
  const std::optional<html::Element> root = content_root(document);
  if (!root) return {};
  return main_text_of(*root);
}

MainText html_to_main_text_and_side(std::string_view html) {
  const html::Document document = html::Document::parse(html);
  const std::optional<html::Element> root = content_root(document);
  if (!root) return {};
  // The body is no article element: its tables are the page's own, only its
  // code blocks are read beside the text.
  const html::SideParts side =
      root->local_name() == "body" ? html::SideParts::code_only : html::SideParts::all;
  std::string text = main_text_of(*root);
  const ReaderView reader(*root, side == html::SideParts::all);
  std::optional<std::string> reader_text = main_text_of(*root, &reader);
  if (reader_text == text) reader_text.reset();
  return {.text = std::move(text),
          .side_text = html::side_text(*root, side),
          .reader_text = std::move(reader_text)};
}

}  // namespace zelvo::summarize
