#pragma once
// Regular expressions: a thin layer over PCRE2 (8-bit, JIT-compiled).
//
// Meaning of patterns:
// - Subjects and patterns are UTF-8. \w, \d, \s and \b have their Unicode
//   meanings: \d is any decimal digit (Nd), \s any White_Space character (and
//   U+180E, which PCRE2 still counts as space), \w a word character as
//   Unicode defines it for regular expressions: Alphabetic, a mark, a decimal
//   digit, connector punctuation ("_" among it) or a joiner (U+200C, U+200D).
//   Other numbers are no word characters, so \b falls between "IP1" and a
//   footnote mark "¹", "½" or "①"; a combining mark or a joiner glued to a
//   word belongs to it. \W, \b and \B follow the same set, also inside
//   brackets ("[\w.]", "[^\W_]"). "(?i)" folds case by Unicode rules
//   (simple folding: "ß" does not match "ss"). The inline flags (?i) (?m) (?s)
//   (?x) (?U) work alone, combined and scoped ("(?i:...)").
// - "$" matches only at the very end of the subject unless (?m) is on; with
//   (?m) "^" and "$" work at line feeds, including after a final line feed.
//   "." matches anything but a line feed unless (?s) is on.
// - Alternation is leftmost-first (the first alternative that matches wins).
// - POSIX classes are ASCII-only and verbose mode also ignores white space in
//   brackets; see common/regex_syntax.hpp for the exact rewriting.
//
// Offsets are byte offsets into the subject.
//
// Invalid UTF-8 in a subject: never an error. An ill-formed byte sequence
// matches no pattern item (not ".", not "[^x]", not "\W") and acts as a
// barrier no match crosses; matches are found in the valid stretches around
// it, with \b behaving there as at the start or end of the text. Callers that
// want such bytes to take part should repair the text first
// (zelvo::text::to_valid_utf8).
//
// Limits: every search runs under a match limit, a depth limit and a heap
// limit, so a pattern that backtracks exponentially gives up after a few tens
// of milliseconds. A limit hit counts as "no match" (find-all stops there)
// and is counted in Regex::limit_hit_count(). PCRE2 applies the match limit
// to each start position separately: a pattern whose attempt at every
// position rescans the rest of the text (nested or adjacent repetitions over
// the same characters, such as "(\w+\.)+\w{2,}" on "a.a.a.a...") costs time
// quadratic in the subject length. Keep repetitions unambiguous in patterns
// that run over untrusted text.
//
// Threads: a Regex is immutable after construction and may be used from any
// number of threads at once; the per-search scratch memory is per thread.
// Declare a fixed pattern once at function scope:
//
//   static const zelvo::Regex kIpv4{R"(\b(?:\d{1,3}\.){3}\d{1,3}\b)"};
//
// (C++ initialises function-local statics exactly once, thread-safely).

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace zelvo {

// A pattern that does not compile. The message names the pattern, the offset
// and PCRE2's reason.
class RegexError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A byte range [start, end) of the subject.
struct Span {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t size() const { return end - start; }
  bool empty() const { return start == end; }
  friend bool operator==(const Span&, const Span&) = default;
};

namespace detail {
struct RegexNames;
}

// One match: group 0 is the whole match, groups 1.. the capture groups in the
// order of their opening parentheses. A Match refers into the subject and to
// its Regex: it is valid while both live.
class Match {
 public:
  std::size_t start() const { return spans_[0].start; }
  std::size_t end() const { return spans_[0].end; }
  Span span() const { return spans_[0]; }
  std::string_view text() const { return subject_.substr(start(), end() - start()); }

  // Number of groups, group 0 included.
  std::size_t group_count() const { return spans_.size(); }
  // Whether group `index` took part in the match. Throws std::out_of_range
  // for an index the pattern does not have.
  bool has_group(std::size_t index) const;
  // The span of group `index`, or nothing when it took no part.
  std::optional<Span> group_span(std::size_t index) const;
  // The text of group `index`; empty when it took no part.
  std::string_view group(std::size_t index) const;
  // The same by group name; throws std::out_of_range for an unknown name.
  std::string_view group(std::string_view name) const;
  bool has_group(std::string_view name) const;

 private:
  friend class Regex;
  Match() = default;
  static constexpr std::size_t kUnset = static_cast<std::size_t>(-1);
  std::size_t index_of(std::string_view name) const;

  std::string_view subject_;
  std::vector<Span> spans_;  // unset groups hold kUnset
  const detail::RegexNames* names_ = nullptr;
};

class Regex {
 public:
  // Compiles `pattern`; throws RegexError naming the pattern when it does not
  // compile.
  explicit Regex(std::string_view pattern);
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  ~Regex();

  const std::string& pattern() const;
  // Number of capture groups, group 0 not counted.
  std::size_t capture_count() const;
  // The index of a named group, if the pattern has one of that name.
  std::optional<std::size_t> group_index(std::string_view name) const;

  bool is_match(std::string_view subject) const;

  // The leftmost match that starts at or after byte `start`. Characters before
  // `start` still count as context for \b and lookbehind. Throws
  // std::out_of_range when `start` is past the end or inside a character.
  std::optional<Match> find(std::string_view subject, std::size_t start = 0) const;

  // A match that starts exactly at byte `start` (the text before it still
  // counts as context), or nothing. Throws as find() does.
  std::optional<Match> match_at(std::string_view subject, std::size_t start) const;

  // All non-overlapping matches, left to right. After an empty match the
  // search resumes at the same offset, but an empty match there is skipped by
  // stepping one whole character, so "a*" over "baaa" gives [0,0) and [1,4).
  std::vector<Match> find_all(std::string_view subject) const;

  // Calls `visitor(const Match&)` for each match find_all would return,
  // without collecting them. A visitor that returns bool stops the walk by
  // returning false. The Match is only valid during the call.
  template <typename Visitor>
  void for_each_match(std::string_view subject, Visitor&& visitor) const;

  // The same walk begun at byte `start` instead of the beginning: the
  // matches that start at or after it, with the text before it as context.
  // Throws as find() does.
  template <typename Visitor>
  void for_each_match(std::string_view subject, std::size_t start, Visitor&& visitor) const;

  std::size_t count_matches(std::string_view subject) const;

  // `subject` with every match (as find_all walks them) replaced by
  // `replacement`, taken literally ("$1" stays "$1").
  std::string replace_all(std::string_view subject, std::string_view replacement) const;

  // `subject` with every match replaced by what `replacer(const Match&)`
  // returns (anything that appends to a std::string).
  template <std::invocable<const Match&> Replacer>
  std::string replace_all(std::string_view subject, Replacer&& replacer) const;

  // `text` with every character that has a meaning in a pattern escaped, so
  // that the result matches `text` literally (also under (?x)).
  static std::string escape(std::string_view text);

  // How many searches in this process gave up on a limit.
  static std::uint64_t limit_hit_count();

 private:
  class Impl;

  // A non-owning reference to a match callback.
  class VisitorRef {
   public:
    template <typename F>
    explicit VisitorRef(F& f)
        : object_(&f), call_([](void* object, const Match& match) {
            return (*static_cast<F*>(object))(match);
          }) {}
    bool operator()(const Match& match) const { return call_(object_, match); }

   private:
    void* object_;
    bool (*call_)(void*, const Match&);
  };

  void visit_matches(std::string_view subject, std::size_t start, VisitorRef visitor) const;

  std::unique_ptr<const Impl> impl_;
};

// Several patterns tested against one subject.
class RegexSet {
 public:
  explicit RegexSet(std::initializer_list<std::string_view> patterns);
  explicit RegexSet(const std::vector<std::string>& patterns);

  std::size_t size() const { return regexes_.size(); }
  const Regex& operator[](std::size_t index) const { return regexes_[index]; }

  // Whether any pattern matches.
  bool is_match(std::string_view subject) const;
  // Indices of the patterns that match, ascending.
  std::vector<std::size_t> matches(std::string_view subject) const;

 private:
  std::vector<Regex> regexes_;
};

template <typename Visitor>
void Regex::for_each_match(std::string_view subject, Visitor&& visitor) const {
  for_each_match(subject, 0, std::forward<Visitor>(visitor));
}

template <typename Visitor>
void Regex::for_each_match(std::string_view subject, std::size_t start, Visitor&& visitor) const {
  auto call = [&visitor](const Match& match) -> bool {
    if constexpr (std::is_void_v<std::invoke_result_t<Visitor&, const Match&>>) {
      visitor(match);
      return true;
    } else {
      return static_cast<bool>(visitor(match));
    }
  };
  visit_matches(subject, start, VisitorRef(call));
}

template <std::invocable<const Match&> Replacer>
std::string Regex::replace_all(std::string_view subject, Replacer&& replacer) const {
  std::string out;
  std::size_t copied = 0;
  for_each_match(subject, [&](const Match& match) {
    out.append(subject.substr(copied, match.start() - copied));
    out += replacer(match);
    copied = match.end();
  });
  out.append(subject.substr(copied));
  return out;
}

}  // namespace zelvo
