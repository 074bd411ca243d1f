#include "common/regex/detail/regex_syntax.hpp"

#include <array>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/text/ascii.hpp"

namespace zelvo {
namespace {

// ASCII sets of the POSIX class names, written as bracket contents with
// escapes only, so that they keep their meaning in any mode.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kPosixClasses{{
    {"alnum", "0-9A-Za-z"},
    {"alpha", "A-Za-z"},
    {"ascii", "\\x00-\\x7F"},
    {"blank", "\\x09\\x20"},
    {"cntrl", "\\x00-\\x1F\\x7F"},
    {"digit", "0-9"},
    {"graph", "\\x21-\\x7E"},
    {"lower", "a-z"},
    {"print", "\\x20-\\x7E"},
    {"punct", "\\x21-\\x2F\\x3A-\\x40\\x5B-\\x60\\x7B-\\x7E"},
    {"space", "\\x09-\\x0D\\x20"},
    {"upper", "A-Z"},
    {"word", "0-9A-Za-z_"},
    {"xdigit", "0-9A-Fa-f"},
}};

// Unicode's word characters for regular expressions: alphabetic characters,
// marks, decimal digits, connector punctuation and the two joiners, as a
// bracket body.
constexpr std::string_view kWordSet = R"(\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\x{200C}\x{200D})";

std::string word_class() { return "[" + std::string(kWordSet) + "]"; }
std::string non_word_class() { return "[^" + std::string(kWordSet) + "]"; }

// A word boundary: a word character on exactly one side. "No word character
// after" is written as a negative look-ahead (true at the end), "a word
// character after" as a positive one (false at the end and before an
// ill-formed byte, as the engine's own boundary).
std::string word_boundary() {
  const std::string word = word_class();
  return "(?:(?<=" + word + ")(?!" + word + ")|(?<!" + word + ")(?=" + word + "))";
}

// A boundary before an item that surely starts with a word character is just
// "no word character before". The engine can then still skip ahead to the
// item's first characters, which a look-ahead over property classes stops.
std::string boundary_before_word() { return "(?<!" + word_class() + ")"; }

std::string not_word_boundary() {
  const std::string word = word_class();
  return "(?:(?<=" + word + ")(?=" + word + ")|(?<!" + word + ")(?!" + word + "))";
}

constexpr std::size_t kNone = std::string_view::npos;

bool is_ascii_word(char c) { return ascii::is_alpha(c) || ascii::is_digit(c) || c == '_'; }

// Whether `lo-hi` is a range of one kind of ASCII word characters (digits,
// lower-case or upper-case letters).
bool is_word_range(char lo, char hi) {
  const auto same_kind = [lo, hi](char first, char last) {
    return lo >= first && hi <= last && lo <= hi;
  };
  return same_kind('0', '9') || same_kind('a', 'z') || same_kind('A', 'Z');
}

// Whether the item ending at `end` may match nothing: it is followed by "?",
// "*" or a brace that does not open a count of at least one ("{2}" does).
bool may_be_skipped(std::string_view pattern, std::size_t end) {
  if (end >= pattern.size()) return false;
  const char next = pattern[end];
  if (next == '{')
    return end + 1 >= pattern.size() || pattern[end + 1] < '1' || pattern[end + 1] > '9';
  return next == '?' || next == '*';
}

// Recognises, conservatively, a pattern item that always begins with an ASCII
// word character: such a literal, a bracket class of them, or a group whose
// every alternative begins with such an item. Returns the offset just past
// the item, or kNone when it is not (or not obviously) one. Used without
// verbose mode only, where no layout can stand between items.
class WordStartScan {
 public:
  explicit WordStartScan(std::string_view pattern) : p_(pattern) {}

  std::size_t item_end(std::size_t pos, int depth = 0) const {
    if (pos >= p_.size()) return kNone;
    if (is_ascii_word(p_[pos])) return pos + 1;
    if (p_[pos] == '[') return word_class_end(pos);
    if (p_[pos] == '(' && depth < kMaxDepth) return group_end(pos, depth);
    return kNone;
  }

 private:
  static constexpr int kMaxDepth = 4;

  std::size_t word_class_end(std::size_t pos) const {
    std::size_t i = pos + 1;
    const std::size_t first = i;
    while (i < p_.size() && p_[i] != ']') {
      if (!is_ascii_word(p_[i])) return kNone;
      if (i + 2 < p_.size() && p_[i + 1] == '-' && p_[i + 2] != ']') {
        if (!is_word_range(p_[i], p_[i + 2])) return kNone;
        i += 3;
      } else {
        ++i;
      }
    }
    return i < p_.size() && i > first ? i + 1 : kNone;
  }

  // "(", "(?:", "(?<name>", "(?P<name>" and "(?flags:" open groups that
  // match their contents; anything else ("(?=", "(?<!", "(?|", ...) is not
  // taken.
  std::size_t group_body(std::size_t pos) const {
    std::size_t i = pos + 1;
    if (i >= p_.size() || p_[i] != '?') return i;
    ++i;
    if (i < p_.size() && p_[i] == 'P') ++i;
    if (i < p_.size() && p_[i] == '<') {
      const std::size_t close = p_.find('>', i);
      if (close == kNone || i + 1 >= p_.size() || !ascii::is_alpha(p_[i + 1])) return kNone;
      return close + 1;
    }
    while (i < p_.size() && (ascii::is_alpha(p_[i]) || p_[i] == '-')) ++i;
    return i < p_.size() && p_[i] == ':' ? i + 1 : kNone;
  }

  std::size_t group_end(std::size_t pos, int depth) const {
    std::size_t i = group_body(pos);
    if (i == kNone) return kNone;
    while (true) {
      const std::size_t first = item_end(i, depth + 1);
      if (first == kNone || may_be_skipped(p_, first)) return kNone;
      i = alternative_end(first);
      if (i == kNone) return kNone;
      if (p_[i] == ')') return i + 1;
      ++i;  // past "|"
    }
  }

  // The offset of the "|" or ")" that ends the alternative containing `pos`,
  // skipping nested groups, escapes and classes; kNone for anything this
  // scan does not follow (quoting, unbalanced brackets).
  std::size_t alternative_end(std::size_t pos) const {
    int nesting = 0;
    for (std::size_t i = pos; i < p_.size(); ++i) {
      const char c = p_[i];
      if (c == '\\') {
        if (i + 1 >= p_.size() || p_[i + 1] == 'Q') return kNone;
        ++i;
      } else if (c == '[') {
        i = class_end(i);
        if (i == kNone) return kNone;
      } else if (c == '(') {
        ++nesting;
      } else if (c == ')') {
        if (nesting == 0) return i;
        --nesting;
      } else if (c == '|' && nesting == 0) {
        return i;
      }
    }
    return kNone;
  }

  // The offset of the "]" that closes the class opened at `pos`; kNone for a
  // class holding an escape or a bracket.
  std::size_t class_end(std::size_t pos) const {
    std::size_t first = pos + 1;
    if (first < p_.size() && p_[first] == '^') ++first;
    if (first < p_.size() && p_[first] == ']') ++first;  // a leading "]" is a member
    const std::size_t close = p_.find(']', first);
    if (close == kNone) return kNone;
    const std::string_view members = p_.substr(pos + 1, close - pos - 1);
    return members.find_first_of("\\[") == kNone ? close : kNone;
  }

  std::string_view p_;
};

bool is_pattern_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool is_flag_char(char c) { return ascii::is_alpha(c) || c == '-' || c == '^'; }

// Whether verbose mode is on after applying a flag text such as "ix", "-x"
// or "^" to `verbose`.
bool verbose_after_flags(std::string_view flags, bool verbose) {
  bool negate = false;
  for (char c : flags) {
    if (c == '-') negate = true;
    if (c == '^') verbose = false;
    if (c == 'x') verbose = !negate;
  }
  return verbose;
}

class Translator {
 public:
  explicit Translator(std::string_view pattern) : pattern_(pattern) {
    out_.reserve(pattern.size());
  }

  std::string run() {
    while (!at_end()) {
      const char c = pattern_[pos_];
      if (c == '\\') {
        translate_escape();
      } else if (c == '[') {
        translate_class();
      } else if (c == '(') {
        open_group();
      } else if (c == ')') {
        close_group();
      } else if (c == '#' && verbose_) {
        copy_comment();
      } else {
        out_ += c;
        ++pos_;
      }
    }
    return std::move(out_);
  }

 private:
  bool at_end() const { return pos_ >= pattern_.size(); }
  char peek(std::size_t ahead) const {
    return pos_ + ahead < pattern_.size() ? pattern_[pos_ + ahead] : '\0';
  }

  [[noreturn]] void fail(std::string_view what) const {
    throw std::invalid_argument(std::string(what) + " at offset " + std::to_string(pos_));
  }

  // The word escapes outside brackets follow Unicode's word characters;
  // every other escape is copied.
  void translate_escape() {
    const char kind = peek(1);
    if (kind == 'w' || kind == 'W' || kind == 'b' || kind == 'B') {
      out_ += kind == 'w'   ? word_class()
              : kind == 'W' ? non_word_class()
              : kind == 'b' ? boundary(pos_ + 2)
                            : not_word_boundary();
      pos_ += 2;
      return;
    }
    copy_escape();
  }

  // The word boundary written at `next`, the offset after "\b".
  std::string boundary(std::size_t next) const {
    if (!verbose_) {
      const std::size_t end = WordStartScan(pattern_).item_end(next);
      if (end != kNone && !may_be_skipped(pattern_, end)) return boundary_before_word();
    }
    return word_boundary();
  }

  // A backslash and the whole character after it; \Q...\E is copied whole.
  void copy_escape() {
    if (peek(1) == 'Q') {
      const std::size_t end = pattern_.find("\\E", pos_ + 2);
      const std::size_t stop = end == std::string_view::npos ? pattern_.size() : end + 2;
      out_.append(pattern_.substr(pos_, stop - pos_));
      pos_ = stop;
      return;
    }
    out_ += pattern_[pos_++];
    if (at_end()) return;
    out_ += pattern_[pos_++];
    while (!at_end() && (static_cast<unsigned char>(pattern_[pos_]) & 0xC0) == 0x80) {
      out_ += pattern_[pos_++];
    }
  }

  void copy_comment() {
    const std::size_t end = pattern_.find('\n', pos_);
    const std::size_t stop = end == std::string_view::npos ? pattern_.size() : end + 1;
    out_.append(pattern_.substr(pos_, stop - pos_));
    pos_ = stop;
  }

  // "(?flags)" changes the mode of the enclosing group; "(?flags:" opens a
  // group with its own mode; any other "(" opens a group that inherits it.
  void open_group() {
    if (peek(1) == '?' && peek(2) == '#') {
      const std::size_t end = pattern_.find(')', pos_);
      const std::size_t stop = end == std::string_view::npos ? pattern_.size() : end + 1;
      out_.append(pattern_.substr(pos_, stop - pos_));
      pos_ = stop;
      return;
    }
    if (peek(1) == '?') {
      std::size_t end = pos_ + 2;
      while (end < pattern_.size() && is_flag_char(pattern_[end])) ++end;
      const char after = end < pattern_.size() ? pattern_[end] : '\0';
      if (after == ')' || after == ':') {
        const bool verbose =
            verbose_after_flags(pattern_.substr(pos_ + 2, end - pos_ - 2), verbose_);
        if (after == ':') saved_modes_.push_back(verbose_);
        verbose_ = verbose;
        out_.append(pattern_.substr(pos_, end + 1 - pos_));
        pos_ = end + 1;
        return;
      }
    }
    saved_modes_.push_back(verbose_);
    out_ += '(';
    ++pos_;
  }

  void close_group() {
    if (!saved_modes_.empty()) {
      verbose_ = saved_modes_.back();
      saved_modes_.pop_back();
    }
    out_ += ')';
    ++pos_;
  }

  // A bracket class. "\w" inside it adds the word characters; "\W" (all
  // characters but those) can not be a bracket member, so a class holding it
  // becomes an alternative: [\W,] is (?:[^word]|[,]) and [^\W,] is
  // (?:(?![,])[word]).
  void translate_class() {
    ++pos_;
    const bool negated = peek(0) == '^';
    if (negated) ++pos_;
    std::string outer = std::move(out_);
    out_.clear();
    const bool non_word = translate_class_body();
    std::string body = std::move(out_);
    out_ = std::move(outer);
    if (!non_word) {
      out_ += negated ? "[^" : "[";
      out_ += body + "]";
    } else if (body.empty()) {
      out_ += negated ? word_class() : non_word_class();
    } else if (negated) {
      out_ += "(?:(?![" + body + "])" + word_class() + ")";
    } else {
      out_ += "(?:" + non_word_class() + "|[" + body + "])";
    }
  }

  // Translates the members up to and including the closing "]" into out_,
  // without the brackets; returns whether "\W" was among them.
  bool translate_class_body() {
    bool non_word = false;
    // A leading "]" is literal; a leading ":", "." or "=" is escaped so that
    // PCRE2 does not take the class for a POSIX construct.
    const char first = peek(0);
    if (first == ']' || first == ':' || first == '.' || first == '=') {
      out_ += '\\';
      out_ += first;
      ++pos_;
    }
    while (!at_end()) {
      const char c = pattern_[pos_];
      if (c == ']') {
        ++pos_;
        return non_word;
      }
      if (c == '\\' && peek(1) == 'w') {
        out_.append(kWordSet);
        pos_ += 2;
      } else if (c == '\\' && peek(1) == 'W') {
        non_word = true;
        pos_ += 2;
      } else if (c == '\\') {
        copy_escape();
      } else if (c == '[') {
        translate_posix_class();
      } else if ((c == '&' || c == '-' || c == '~') && peek(1) == c) {
        fail("character class set operations are not supported");
      } else if (verbose_ && is_pattern_space(c)) {
        ++pos_;
      } else if (verbose_ && c == '#') {
        const std::size_t end = pattern_.find('\n', pos_);
        pos_ = end == std::string_view::npos ? pattern_.size() : end + 1;
      } else {
        out_ += c;
        ++pos_;
      }
    }
    fail("missing terminating ] for character class");
  }

  void translate_posix_class() {
    const std::size_t close = pattern_.find(":]", pos_ + 2);
    if (peek(1) != ':' || close == std::string_view::npos) {
      fail("nested character classes are not supported (write a literal '[' as '\\[')");
    }
    const std::string_view name = pattern_.substr(pos_ + 2, close - pos_ - 2);
    if (!name.empty() && name.front() == '^') fail("negated POSIX classes are not supported");
    for (const auto& [known, ascii_set] : kPosixClasses) {
      if (name == known) {
        out_.append(ascii_set);
        pos_ = close + 2;
        return;
      }
    }
    fail("unknown POSIX class [:" + std::string(name) + ":]");
  }

  std::string_view pattern_;
  std::size_t pos_ = 0;
  std::string out_;
  bool verbose_ = false;
  std::vector<bool> saved_modes_;
};

}  // namespace

std::string translate_pattern(std::string_view pattern) { return Translator(pattern).run(); }

}  // namespace zelvo
