#pragma once
// A light HTML tokenizer that finds tag boundaries the way an HTML5 tokenizer
// does (comments, bogus comments, CDATA, raw text, script escapes, quoted
// attribute values) without building tokens' contents. The nesting guard uses
// it to follow the tree builder ahead of the real parser.

#include <cstddef>
#include <optional>
#include <string_view>

namespace zelvo::html {

enum class TokenKind { start_tag, end_tag, text, cdata, other, end_of_input };

struct Token {
  TokenKind kind = TokenKind::end_of_input;
  std::size_t begin = 0;  // byte offsets of the whole token in the input
  std::size_t end = 0;
  std::string_view name;        // tag name as written (tags only)
  std::string_view attributes;  // everything between the name and the closing ">" or "/>"
  bool self_closing = false;
};

// How the content after a start tag is read.
enum class ContentMode {
  markup,     // ordinary tokenizing
  raw_text,   // RAWTEXT and RCDATA: text up to the matching end tag
  script,     // script data with its escape states
  plaintext,  // text to the end of the input
};

class TagScanner {
 public:
  explicit TagScanner(std::string_view input) : input_(input) {}

  // The next token. `cdata_allowed` tells whether "<![CDATA[" opens a CDATA
  // section (only in foreign content) or a bogus comment.
  Token next(bool cdata_allowed);

  // Reads the content after the start tag just returned in `mode`, ended by
  // the end tag named `name`.
  void enter(ContentMode mode, std::string_view name);

 private:
  Token scan_markup(bool cdata_allowed);
  Token scan_tag(std::size_t begin, bool is_end);
  Token scan_markup_declaration(std::size_t begin, bool cdata_allowed);
  Token scan_comment(std::size_t begin);
  Token until_gt(std::size_t begin, std::size_t from);
  Token text(std::size_t begin, std::size_t end);
  std::size_t raw_text_end() const;
  std::size_t script_end() const;
  bool appropriate_end_tag_at(std::size_t at) const;
  bool word_at(std::size_t at, std::string_view word) const;

  std::string_view input_;
  std::size_t pos_ = 0;
  ContentMode mode_ = ContentMode::markup;
  std::string_view end_name_;
};

// The value of the first attribute named `name` (ASCII case-insensitive) in a
// tag's attribute text, as written (character references are not decoded).
std::optional<std::string_view> attribute_value(std::string_view attributes, std::string_view name);

bool is_html_space(char c);
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace zelvo::html
