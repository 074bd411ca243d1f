#pragma once
// SQLite's "text LIKE '%query%'", for texts whose ASCII letters are folded to
// lower case as the query's are. For texts that are valid UTF-8 it does
// without SQLite's character-by-character walk: the query splits at "%" into
// segments, each a run of literal bytes and "_" (one character), and the
// segments are found one after the other, each at its leftmost place after
// the one before. That leftmost choice never loses a match: a segment has a
// fixed number of characters, so a match that starts earlier also ends
// earlier.
//
//   const LikeMatcher like("evil_exa%com");
//   like.matches(text, text::is_valid_utf8(text));
//
// SQLite reads invalid UTF-8, and the characters U+FFFE and U+FFFF, in its
// own way (as U+FFFD, or as one character made of every continuation byte
// that follows a lead byte), so such texts and queries that hold any of them
// (`bytewise_exact` false) go to SQLite's own LIKE (db::like_matches) with the
// pattern itself.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::desktop::detail {

class LikeMatcher {
 public:
  explicit LikeMatcher(std::string_view query);
  LikeMatcher(const LikeMatcher&) = delete;
  LikeMatcher& operator=(const LikeMatcher&) = delete;

  // Whether comparing bytes answers as SQLite's LIKE does for `query`: it is
  // valid UTF-8 and holds none of the characters SQLite reads as U+FFFD.
  static bool bytewise_exact(std::string_view query);

  // Whether matching bytes is exact for this query (see bytewise_exact).
  bool bytewise() const { return bytewise_; }

  // True when `text` matches; `text` is followed by a NUL byte, as SQLite's
  // texts and C strings are, and `valid_utf8` tells whether it is valid UTF-8.
  bool matches(std::string_view text, bool valid_utf8) const;

 private:
  // A literal run, or one character when `literal` is empty.
  struct Piece {
    std::string_view literal;
  };
  using Segment = std::vector<Piece>;

  static std::optional<std::size_t> match_at(const Segment& segment, std::string_view text,
                                             std::size_t at);
  static std::optional<std::size_t> find(const Segment& segment, std::string_view text,
                                         std::size_t from);
  bool matches_bytes(std::string_view text) const;

  // "%query%"; the segments point into it.
  std::string pattern_;
  std::vector<Segment> segments_;
  bool bytewise_ = true;
};

}  // namespace zelvo::desktop::detail
