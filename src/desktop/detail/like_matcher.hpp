#pragma once
// SQLite's "X LIKE '%query%'" for texts that are valid UTF-8, without
// SQLite's character-by-character walk: the query (its ASCII letters folded
// to lower case, as the texts are) splits at "%" into segments, each a run
// of literal bytes and "_" (one character), and the segments are found one
// after the other, each at its leftmost place after the one before. That
// leftmost choice never loses a match: a segment has a fixed number of
// characters, so a match that starts earlier also ends earlier.
//
//   LikeMatcher like("evil_exa%com");
//   if (like.usable()) like.matches(text);    // text: folded, valid UTF-8
//
// SQLite reads invalid UTF-8 and the characters U+FFFE and U+FFFF as U+FFFD,
// so the matcher refuses queries that are not valid UTF-8 or hold any of the
// three; callers then, and for texts that are not valid UTF-8, use
// sqlite3_strlike with the pattern itself.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace zelvo::desktop::detail {

class LikeMatcher {
 public:
  // `query` stays referenced: it must outlive the matcher.
  explicit LikeMatcher(std::string_view query);

  bool usable() const { return usable_; }

  // Whether comparing bytes answers as SQLite's LIKE does for `query`: it is
  // valid UTF-8 and holds none of the characters SQLite reads as U+FFFD.
  static bool bytewise_exact(std::string_view query);

  // True when `text` contains a match of every segment in order.
  bool matches(std::string_view text) const;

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

  std::vector<Segment> segments_;
  bool usable_ = true;
};

}  // namespace zelvo::desktop::detail
