/*
 * Implements LikeMatcher. The constructor wraps the query as "%query%" for SQLite and, when
 * bytewise matching is exact, cuts it into segments of literal pieces and one-character pieces
 * whose literals are views into that pattern. matches_bytes walks the segments in order, find
 * places each one at its earliest start after the previous end, and match_at checks one segment at
 * one place; every other case goes to db::like_matches.
 */
#include "desktop/data/detail/like_matcher.hpp"

#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "common/db/database.hpp"
#include "common/text/utf8.hpp"

namespace zelvo::desktop::detail {
namespace {

// The end of the character at `at`, as SQLite steps: a lead byte takes the
// continuation bytes after it.
std::size_t next_character(std::string_view text, std::size_t at) {
  // A byte below 0xC0 (ASCII or a stray continuation byte) stands alone; a lead byte takes every
  // continuation byte that follows, however many, so 0xE2 0x82 0xAC is one step of three.
  const auto lead = static_cast<unsigned char>(text[at++]);
  if (lead >= 0xC0) {
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return at;
}

// The first place of `literal` (not empty) in `text` at or after `from`, or
// npos. Sixteen places are tried at once where SSE2 is there: those whose
// first and last bytes both fit, and only they are compared whole.
std::size_t find_literal(std::string_view text, std::string_view literal, std::size_t from) {
  const std::size_t size = literal.size();
  // Rejects starts past the end and texts too short for the literal, which also keeps the
  // subtraction below from wrapping.
  if (from > text.size() || text.size() - from < size) return std::string_view::npos;
#ifdef __SSE2__
  if (size >= 2) {
    const char* const start = text.data() + from;
    const std::size_t length = text.size() - from;
    const __m128i first = _mm_set1_epi8(literal.front());
    const __m128i last = _mm_set1_epi8(literal.back());
    std::size_t at = 0;
    // A block runs only while both its 16 heads and the 16 tails size - 1 bytes further lie inside
    // the text; with length 20 and size 4, only at = 0 passes (0 + 3 + 16 = 19).
    for (; at + size - 1 + 16 <= length; at += 16) {
      const auto heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start + at));
      const auto tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start + at + size - 1));
      auto fits = static_cast<unsigned>(_mm_movemask_epi8(
          _mm_and_si128(_mm_cmpeq_epi8(heads, first), _mm_cmpeq_epi8(tails, last))));
      // Each set bit marks a start whose first and last bytes fit; clearing the lowest bit visits
      // them left to right, so the first full match found is the leftmost.
      for (; fits != 0; fits &= fits - 1) {
        const auto place = at + static_cast<std::size_t>(__builtin_ctz(fits));
        // The end bytes already agree, so only the size - 2 bytes between them are compared.
        if (std::memcmp(start + place + 1, literal.data() + 1, size - 2) == 0) return from + place;
      }
    }
    // The tail that no whole block covered is searched with std::string_view::find from where the
    // blocks stopped.
    return text.find(literal, from + at);
  }
#endif
  return text.find(literal, from);
}

// U+FFFD, U+FFFE and U+FFFF, which SQLite's LIKE takes as one and the same.
bool holds_replacement_characters(std::string_view query) {
  for (const std::string_view character : {"\xEF\xBF\xBD", "\xEF\xBF\xBE", "\xEF\xBF\xBF"}) {
    if (query.find(character) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

bool LikeMatcher::bytewise_exact(std::string_view query) {
  return text::is_valid_utf8(query) && !holds_replacement_characters(query);
}

LikeMatcher::LikeMatcher(std::string_view query) : bytewise_(bytewise_exact(query)) {
  pattern_.reserve(query.size() + 2);
  pattern_ += '%';
  pattern_ += query;
  pattern_ += '%';
  // Such a query keeps no segments; matches then sends every text to SQLite.
  if (!bytewise_) return;
  // Taken after pattern_ is complete, so these views stay valid for the matcher's life, and the
  // matcher cannot be copied.
  const std::string_view folded = std::string_view(pattern_).substr(1, query.size());
  Segment segment;
  std::size_t literal_start = 0;
  auto close_literal = [&](std::size_t end) {
    if (end > literal_start) {
      segment.push_back({folded.substr(literal_start, end - literal_start)});
    }
  };
  for (std::size_t at = 0; at < folded.size(); ++at) {
    if (folded[at] != '%' && folded[at] != '_') continue;
    close_literal(at);
    literal_start = at + 1;
    // An "_" adds an empty piece for one character; a "%" ends the segment, and a leading or
    // doubled "%" adds no empty one, so "evil_exa%com" gives [evil, _, exa] and [com].
    if (folded[at] == '_') {
      segment.push_back({});
    } else if (!segment.empty()) {
      segments_.push_back(std::move(segment));
      segment.clear();
    }
  }
  close_literal(folded.size());
  if (!segment.empty()) segments_.push_back(std::move(segment));
}

std::optional<std::size_t> LikeMatcher::match_at(const Segment& segment, std::string_view text,
                                                 std::size_t at) {
  for (const Piece& piece : segment) {
    if (piece.literal.empty()) {
      // An "_" needs a character left; at the end of the text the segment cannot match here.
      if (at >= text.size()) return std::nullopt;
      at = next_character(text, at);
    } else {
      // substr stops at the end of the text, so a literal that runs past it compares shorter and
      // fails.
      if (text.substr(at, piece.literal.size()) != piece.literal) return std::nullopt;
      at += piece.literal.size();
    }
  }
  return at;
}

std::optional<std::size_t> LikeMatcher::find(const Segment& segment, std::string_view text,
                                             std::size_t from) {
  const std::string_view first = segment.front().literal;
  if (!first.empty()) {
    // A valid query's literal starts a character, so it is only found where
    // one starts.
    for (auto at = find_literal(text, first, from); at != std::string_view::npos;
         at = find_literal(text, first, at + 1)) {
      // Starts whose literal fits but whose rest fails are passed over, and the search resumes one
      // byte later.
      if (const auto end = match_at(segment, text, at)) return end;
    }
    return std::nullopt;
  }
  // A segment that begins with "_" is tried at each character start in turn.
  for (std::size_t at = from; at < text.size(); at = next_character(text, at)) {
    if (const auto end = match_at(segment, text, at)) return end;
  }
  return std::nullopt;
}

bool LikeMatcher::matches_bytes(std::string_view text) const {
  std::size_t at = 0;
  for (const Segment& segment : segments_) {
    const auto end = find(segment, text, at);
    if (!end) return false;
    // The next segment is searched from where this one ended, so no two segments overlap.
    at = *end;
  }
  // With no segments, as for an empty query or one of only "%", every text matches.
  return true;
}

bool LikeMatcher::matches(std::string_view text, bool valid_utf8) const {
  if (bytewise_ && valid_utf8) return matches_bytes(text);
  // Passes text.data() as a C string, so it relies on the NUL byte that matches requires after the
  // text.
  return db::like_matches(pattern_.c_str(), text.data());
}

}  // namespace zelvo::desktop::detail
