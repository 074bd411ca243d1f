/*
 * Splits the input into tokens one at a time: each next() call returns one token and moves pos_
 * past it, and tokens hold views into the input, which must therefore outlive them. After the
 * caller has read a start tag whose content is not markup, it calls enter(). The following next()
 * then returns all of that content as one text token, measured by raw_text_end() or script_end(),
 * and sets the mode back to markup, except plaintext, which lasts to the end. walk_attributes
 * measures every tag and also serves attribute_value, so a tag's extent and its attributes follow
 * the same rules.
 */
#include "common/html/detail/html_tag_scanner.hpp"

#include <algorithm>

namespace zelvo::html {
namespace {

constexpr auto npos = std::string_view::npos;

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Adding 32 maps 'A'..'Z' onto 'a'..'z'; every other byte, non-ASCII ones included, is left as it
// is.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Follows the tokenizer's attribute states from `i` (just after a tag name),
// calling `on_attribute(name, value)` for each attribute, and returns the
// offset just after the tag's ">" (npos when the input ends inside the tag,
// after reporting the attribute cut off there). Sets `slash_at` to the offset
// of a self-closing "/".
template <class OnAttribute>
std::size_t walk_attributes(std::string_view in, std::size_t i, std::size_t& slash_at,
                            OnAttribute&& on_attribute) {
  const std::size_t n = in.size();
  slash_at = npos;
  while (true) {
    while (i < n && is_html_space(in[i])) ++i;
    if (i >= n) return npos;
    if (in[i] == '>') return i + 1;
    // A "/" not followed by ">" is skipped like white space: in "<a / b>" the only attribute is b.
    if (in[i] == '/') {
      if (++i >= n) return npos;
      if (in[i] == '>') {
        slash_at = i - 1;
        return i + 1;
      }
      continue;
    }
    const std::size_t name_begin = i++;  // a name's first character is taken even when it is "="
    while (i < n && !is_html_space(in[i]) && in[i] != '/' && in[i] != '>' && in[i] != '=') ++i;
    const std::string_view name = in.substr(name_begin, i - name_begin);
    while (i < n && is_html_space(in[i])) ++i;
    // With no "=" after the name the attribute gets an empty value, and the loop resumes at
    // whatever follows the spaces.
    if (i >= n || in[i] != '=') {
      on_attribute(name, std::string_view());
      if (i >= n) return npos;
      continue;
    }
    ++i;
    while (i < n && is_html_space(in[i])) ++i;
    std::size_t value_begin = i;
    std::size_t value_end = i;
    // A quoted value runs to the next matching quote, white space and ">" included; when none
    // follows, value_end is n and i becomes n + 1.
    if (i < n && (in[i] == '"' || in[i] == '\'')) {
      value_begin = i + 1;
      value_end = std::min(in.find(in[i], value_begin), n);
      i = value_end + 1;
    } else {
      while (i < n && !is_html_space(in[i]) && in[i] != '>') ++i;
      value_end = i;
    }
    on_attribute(name, in.substr(value_begin, value_end - value_begin));
    if (i > n) return npos;  // an unclosed quoted value
  }
}

}  // namespace

bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::optional<std::string_view> attribute_value(std::string_view attributes,
                                                std::string_view name) {
  std::optional<std::string_view> found;
  std::size_t slash_at = npos;
  // Only the first match is kept, so a repeated attribute's later values are ignored. An attribute
  // written without "=" still yields an engaged optional holding an empty view. The attribute text
  // has no closing ">", so the walk runs to its end and its return value is not needed here.
  walk_attributes(attributes, 0, slash_at, [&](std::string_view n, std::string_view value) {
    if (!found && ascii_iequals(n, name)) found = value;
  });
  return found;
}

Token TagScanner::next(bool cdata_allowed) {
  // At or past the end every call returns the same empty end_of_input token at pos_.
  if (pos_ >= input_.size()) return Token{TokenKind::end_of_input, pos_, pos_, {}, {}, false};
  const std::size_t begin = pos_;
  switch (mode_) {
    case ContentMode::markup:
      return scan_markup(cdata_allowed);
    case ContentMode::raw_text:
      // The mode goes back to markup before the content is measured, so the end tag found after it
      // is scanned as an ordinary tag.
      mode_ = ContentMode::markup;
      return text(begin, raw_text_end());
    case ContentMode::script:
      mode_ = ContentMode::markup;
      return text(begin, script_end());
    // plaintext keeps its mode: its text runs to the end of the input, and every later call stops
    // at the end check above.
    case ContentMode::plaintext:
      return text(begin, input_.size());
  }
  // Reached only for a mode value outside the enumerators.
  return text(begin, input_.size());
}

void TagScanner::enter(ContentMode mode, std::string_view name) {
  mode_ = mode;
  end_name_ = name;
}

Token TagScanner::text(std::size_t begin, std::size_t end) {
  // npos from a failed search means the text runs to the end of the input.
  if (end == npos) end = input_.size();
  pos_ = end;
  // Empty text is never returned: for "<style></style>" the end tag comes right after the start
  // tag. The retry passes false for cdata_allowed.
  if (begin == end) return next(false);
  return Token{TokenKind::text, begin, end, {}, {}, false};
}

Token TagScanner::scan_markup(bool cdata_allowed) {
  const std::size_t begin = pos_;
  const std::size_t n = input_.size();
  // Text runs up to the next "<", or to the end when there is none.
  if (input_[begin] != '<') return text(begin, input_.find('<', begin));
  const char c = begin + 1 < n ? input_[begin + 1] : '\0';
  if (is_ascii_alpha(c)) return scan_tag(begin, false);
  if (c == '!') return scan_markup_declaration(begin, cdata_allowed);
  // "<?" starts a bogus comment that ends at the first ">" after it.
  if (c == '?') return until_gt(begin, begin + 2);
  // A "<" followed by anything else, or a "</" that ends the input, is text; the search starts
  // after this "<", so the token includes it and the scanner always advances.
  if (c != '/' || begin + 2 >= n) return text(begin, input_.find('<', begin + 1));
  const char after = input_[begin + 2];
  if (is_ascii_alpha(after)) return scan_tag(begin, true);
  // "</>" yields a three-byte other token and produces no tag.
  if (after == '>') {
    pos_ = begin + 3;
    return Token{TokenKind::other, begin, pos_, {}, {}, false};
  }
  // Any other "</" begins a bogus comment ending at the next ">".
  return until_gt(begin, begin + 2);
}

Token TagScanner::scan_tag(std::size_t begin, bool is_end) {
  const std::size_t n = input_.size();
  const std::size_t name_begin = begin + (is_end ? 2 : 1);
  std::size_t i = name_begin;
  while (i < n && !is_html_space(input_[i]) && input_[i] != '/' && input_[i] != '>') ++i;
  std::size_t slash_at = npos;
  // End tags' attributes are walked too, since a ">" inside one of their quoted values does not
  // end the tag.
  const std::size_t end = walk_attributes(input_, i, slash_at, [](auto, auto) {});
  if (end == npos) {
    pos_ = n;  // the parser drops a tag cut off by the end of the input
    return Token{TokenKind::end_of_input, begin, n, {}, {}, false};
  }
  pos_ = end;
  // Example: for "<a href=x>" the token spans 0..10 and attributes is " href=x", from the name's
  // end up to the ">". For "<br/>" slash_at is 3, equal to the name's end, so attributes is empty.
  const std::size_t attributes_end = slash_at != npos ? slash_at : end - 1;
  return Token{is_end ? TokenKind::end_tag : TokenKind::start_tag,
               begin,
               end,
               input_.substr(name_begin, i - name_begin),
               input_.substr(i, attributes_end > i ? attributes_end - i : 0),
               slash_at != npos};
}

Token TagScanner::scan_markup_declaration(std::size_t begin, bool cdata_allowed) {
  if (word_at(begin + 2, "--")) return scan_comment(begin);
  // CDATA is recognised only when the caller allows it, and "[CDATA[" is matched case-sensitively;
  // an unclosed section runs to the end of the input.
  if (cdata_allowed && input_.compare(begin + 2, 7, "[CDATA[") == 0) {
    const std::size_t close = input_.find("]]>", begin + 9);
    pos_ = close == npos ? input_.size() : close + 3;
    return Token{TokenKind::cdata, begin, pos_, {}, {}, false};
  }
  return until_gt(begin, begin + 2);  // DOCTYPE and bogus comments end at the first ">"
}

Token TagScanner::scan_comment(std::size_t begin) {
  const std::size_t n = input_.size();
  // i starts just after "<!--".
  std::size_t i = begin + 4;
  if (word_at(i, ">")) return until_gt(begin, i);       // "<!-->"
  if (word_at(i, "->")) return until_gt(begin, i + 1);  // "<!--->"
  while (true) {
    // A "--" followed by any further dashes and then ">" or "!>" ends the comment; any other "--"
    // is passed over and the search goes on after it. Example: "<!-- a -- b --->" ends at its last
    // ">".
    const std::size_t dashes = input_.find("--", i);
    // An unclosed comment takes the rest of the input as one other token.
    if (dashes == npos) {
      pos_ = n;
      return Token{TokenKind::other, begin, n, {}, {}, false};
    }
    i = dashes + 2;
    while (i < n && input_[i] == '-') ++i;
    if (word_at(i, ">")) return until_gt(begin, i);
    if (word_at(i, "!>")) return until_gt(begin, i + 1);
  }
}

Token TagScanner::until_gt(std::size_t begin, std::size_t from) {
  // Without a ">" the token runs to the end of the input.
  const std::size_t gt = input_.find('>', from);
  pos_ = gt == npos ? input_.size() : gt + 1;
  return Token{TokenKind::other, begin, pos_, {}, {}, false};
}

bool TagScanner::word_at(std::size_t at, std::string_view word) const {
  // The bound check keeps compare from throwing on an offset past the end; at the very end compare
  // sees an empty string, which matches no non-empty word.
  return at <= input_.size() && input_.compare(at, word.size(), word) == 0;
}

// "</name" followed by white space, "/" or ">".
bool TagScanner::appropriate_end_tag_at(std::size_t at) const {
  if (!word_at(at, "</")) return false;
  const std::size_t name_end = at + 2 + end_name_.size();
  // A character must follow the name, so "</style" at the end of the input does not count; the
  // name itself is compared ignoring ASCII case.
  if (name_end >= input_.size()) return false;
  if (!ascii_iequals(input_.substr(at + 2, end_name_.size()), end_name_)) return false;
  const char c = input_[name_end];
  return is_html_space(c) || c == '/' || c == '>';
}

std::size_t TagScanner::raw_text_end() const {
  // Each "</" is tried in turn; npos makes text() take the rest of the input.
  for (std::size_t at = input_.find("</", pos_); at != npos; at = input_.find("</", at + 1)) {
    if (appropriate_end_tag_at(at)) return at;
  }
  return npos;
}

// Script data and its escaped and double-escaped states: "<!--" starts an
// escape, inside which "<script" starts a double escape whose "</script" does
// not end the element; "-->" (two dashes or more, then ">") ends both.
std::size_t TagScanner::script_end() const {
  enum class State { data, escaped, double_escaped };
  State state = State::data;
  std::size_t dashes = 0;  // consecutive "-" just read
  const std::size_t n = input_.size();
  std::size_t i = pos_;
  while (true) {
    // Jumps to the next character that can change the state; any other character between two
    // dashes breaks their run.
    const std::size_t next = input_.find_first_of("<->", i);
    if (next == npos) return npos;
    if (next != i) dashes = 0;
    i = next;
    const char c = input_[i];
    if (c == '-') {
      ++dashes;
      ++i;
      continue;
    }
    if (c == '>') {
      // A ">" after two or more dashes leaves either escape; in data, or after fewer dashes, it is
      // plain text.
      if (state != State::data && dashes >= 2) state = State::data;
      dashes = 0;
      ++i;
      continue;
    }
    dashes = 0;
    // The end tag counts in the data and escaped states, but not inside the double escape.
    if (state != State::double_escaped && appropriate_end_tag_at(i)) return i;
    if (state == State::data && word_at(i, "<!--")) {
      state = State::escaped;
      // The opener's own two dashes count, so "<!-->" right after it returns to data at once.
      dashes = 2;
      i += 4;
      continue;
    }
    // The bound checks ensure a character exists at after (i + 7 for "<script", i + 8 for
    // "</script"), and it must be white space, "/" or ">", so "<scripts" changes nothing.
    const bool opens =
        state == State::escaped && i + 7 < n && ascii_iequals(input_.substr(i + 1, 6), "script");
    const bool closes = state == State::double_escaped && i + 8 < n && input_[i + 1] == '/' &&
                        ascii_iequals(input_.substr(i + 2, 6), "script");
    const std::size_t after = i + (opens ? 7 : 8);
    if ((opens || closes) &&
        (is_html_space(input_[after]) || input_[after] == '/' || input_[after] == '>')) {
      state = opens ? State::double_escaped : State::escaped;
      i = after;
      continue;
    }
    // Any other "<" is text.
    ++i;
  }
}

}  // namespace zelvo::html
