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
        copy_escape();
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

  void translate_class() {
    out_ += '[';
    ++pos_;
    if (peek(0) == '^') {
      out_ += '^';
      ++pos_;
    }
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
        out_ += ']';
        ++pos_;
        return;
      }
      if (c == '\\') {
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
