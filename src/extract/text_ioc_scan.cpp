#include "extract/text_ioc_scan.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/text/ascii.hpp"
#include "common/text/utf8.hpp"

namespace zelvo::extract {

namespace {

// A matched address has three dots and at least seven characters.
constexpr std::size_t kAddressMinDots = 3;
constexpr std::size_t kAddressMinBytes = 7;
constexpr std::size_t kShortestDigest = 32;

// A set of bytes as a lookup table.
using ByteClass = std::array<bool, 256>;

template <typename Predicate>
constexpr ByteClass byte_class(Predicate member) {
  ByteClass table{};
  for (int c = 0; c < 256; ++c) table[c] = member(static_cast<unsigned char>(c));
  return table;
}

constexpr bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }

constexpr ByteClass kHexDigits = byte_class([](unsigned char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
});

// Bytes an address match can be made of: dots and digits. Every byte of a
// non-ASCII character counts, since the pattern's digits are Unicode digits.
constexpr ByteClass kAddressBytes =
    byte_class([](unsigned char c) { return c == '.' || is_ascii_digit(c) || c >= 0x80; });

constexpr std::size_t kBlock = 16;

// Bit i set when byte i of the block at `bytes` (of `size` <= kBlock bytes)
// is a member.
std::uint32_t member_mask(const char* bytes, std::size_t size, const ByteClass& members) {
  std::uint32_t mask = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (members[static_cast<unsigned char>(bytes[i])]) mask |= 1u << i;
  }
  return mask;
}

#if defined(__SSE2__)
// Lanes holding a byte within [low, low + span].
__m128i bytes_within(__m128i bytes, char low, char span) {
  const __m128i offset = _mm_sub_epi8(bytes, _mm_set1_epi8(low));
  return _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(span)), offset);
}
#endif

// member_mask of a whole block, in a few vector steps where the processor
// has them.
std::uint32_t hex_digit_mask(const char* block) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
  const __m128i digit = bytes_within(bytes, '0', 9);
  const __m128i letter = bytes_within(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), 'a', 5);
  return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(digit, letter)));
#else
  return member_mask(block, kBlock, kHexDigits);
#endif
}

std::uint32_t address_byte_mask(const char* block) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
  const __m128i ascii =
      _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.')), bytes_within(bytes, '0', 9));
  // The top bit of each lane marks a byte outside ASCII.
  return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(ascii, bytes)));
#else
  return member_mask(block, kBlock, kAddressBytes);
#endif
}

// The bits of `mask` that start an all-set group of `group` bits, among the
// groups at multiples of `group`.
constexpr std::uint32_t full_groups(std::uint32_t mask, std::size_t group) {
  std::uint32_t full = mask;
  for (std::size_t shift = 1; shift < group; ++shift) full &= mask >> shift;
  std::uint32_t starts = 0;
  for (std::size_t at = 0; at < kBlock; at += group) starts |= 1u << at;
  return full & starts;
}

// Calls `visit(start, end)` for each maximal run of member bytes at least
// `min_length` long, left to right. Such a run covers a whole group of
// `group` bytes at an offset that is a multiple of `group` when
// 2 * group - 1 <= min_length, so the text is read kBlock bytes at a time
// (`block_mask` gives their member_mask) and only the runs around all-member
// groups are looked at.
template <typename BlockMask, typename Visit>
void for_each_long_run(std::string_view text, const ByteClass& members, std::size_t min_length,
                       std::size_t group, BlockMask block_mask, Visit visit) {
  const auto member = [&](std::size_t pos) {
    return members[static_cast<unsigned char>(text[pos])];
  };
  std::size_t resume = 0;  // no run that starts before it is still to be visited
  std::size_t block = 0;
  while (block < text.size()) {
    const std::size_t size = std::min(kBlock, text.size() - block);
    const std::uint32_t mask = size == kBlock ? block_mask(text.data() + block)
                                              : member_mask(text.data() + block, size, members);
    std::uint32_t starts = full_groups(mask, group);
    if (resume > block) starts &= ~0u << (resume - block);
    if (starts == 0) {
      block += kBlock;
      continue;
    }
    std::size_t start = block + static_cast<std::size_t>(std::countr_zero(starts));
    while (start > 0 && member(start - 1)) --start;
    std::size_t end = start + 1;
    while (end < text.size() && member(end)) ++end;
    if (end - start >= min_length) visit(start, end);
    resume = end;  // the byte at `end` is no member, so no group holding it is full
    block = end / kBlock * kBlock;
  }
}

// The text up to and including the character that follows byte `end`, which
// is all a search ending at `end` can look at.
std::string_view window_to(std::string_view text, std::size_t end) {
  if (end >= text.size()) return text;
  return text.substr(0, end + text::decode_at(text, end).length);
}

void add_matches_in(const Regex& re, std::string_view window, std::size_t start,
                    std::vector<std::string_view>& found) {
  re.for_each_match(window, start, [&found](const Match& match) { found.push_back(match.text()); });
}

constexpr std::string_view kSchemeEnd = "://";
constexpr std::string_view kHttp = "http";
constexpr std::string_view kHttps = "https";

// Where a link whose "://" stands at `separator` would start, if the bytes
// before it read "https" or "http" and lie at or after `earliest`.
std::optional<std::size_t> link_start(std::string_view text, std::size_t separator,
                                      std::size_t earliest) {
  for (std::string_view scheme : {kHttps, kHttp}) {
    if (separator < earliest + scheme.size()) continue;
    const std::size_t start = separator - scheme.size();
    if (text.substr(start, scheme.size()) == scheme) return start;
  }
  return std::nullopt;
}

// Where the link pattern's match at `start` ends, when the bytes that decide
// it are ASCII: `known`, and `end` empty when there is no match there.
// `plain` when the match holds no control character either.
struct LinkEnd {
  bool known = false;
  std::optional<std::size_t> end;
  bool plain = false;
};

constexpr bool is_ascii_word_byte(unsigned char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

constexpr bool is_link_end_byte(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r') || c == '"' || c == '\'' || c == '<' || c == '>';
}

// Bytes that end a link: white space, quotes, "<" and ">".
constexpr ByteClass kLinkEndBytes = byte_class(is_link_end_byte);

// The ASCII bytes that stop the walk over a link: those that end it and the
// control characters it may hold (never a blank or a visible character).
constexpr ByteClass kLinkStopBytes =
    byte_class([](unsigned char c) { return is_link_end_byte(c) || c < 0x20 || c == 0x7F; });

// The link pattern is a scheme with no word character before it, then a run
// of bytes that end no link. Over ASCII that reads byte by byte; at the first
// byte outside ASCII (a character that may be a word character, white space
// or neither) the answer is left to the pattern.
LinkEnd ascii_link_end(std::string_view text, std::size_t start, std::size_t separator) {
  if (start > 0) {
    const auto before = static_cast<unsigned char>(text[start - 1]);
    if (before >= 0x80) return {};
    if (is_ascii_word_byte(before)) return {true, std::nullopt};
  }
  const std::size_t first = separator + kSchemeEnd.size();
  std::size_t end = first;
  bool plain = true;
  for (; end < text.size(); ++end) {
    const auto c = static_cast<unsigned char>(text[end]);
    if (c >= 0x80) return {};
    if (kLinkStopBytes[c]) {
      if (kLinkEndBytes[c]) break;
      plain = false;
    }
  }
  if (end == first) return {true, std::nullopt};
  return {true, end, plain};
}

std::optional<std::size_t> match_end_at(const Regex& re, std::string_view text, std::size_t start) {
  const std::optional<Match> match = re.match_at(text, start);
  if (!match) return std::nullopt;
  return match->end();
}

// The end of the digit group that begins at `at` when it is an octet of the
// address pattern (one to three digits, at most 255), or nothing.
std::optional<std::size_t> octet_end(std::string_view text, std::size_t at, std::size_t end) {
  std::size_t pos = at;
  unsigned value = 0;
  while (pos < end && pos - at < 4 && is_ascii_digit(static_cast<unsigned char>(text[pos]))) {
    value = value * 10 + unsigned(text[pos] - '0');
    ++pos;
  }
  if (pos == at || pos - at > 3 || value > 255) return std::nullopt;
  return pos;
}

// The matches of text_ipv4_re in the ASCII run of digits and dots [start,
// end), without running it. In such a run an octet of the pattern is followed
// by a dot, or ends the match where no word character follows, so it takes
// its whole digit group: a match is four whole groups that are octets, one
// dot apart, the first with no word character before it and the last with
// none after it. Searching on from a match's end, the next try begins at the
// group after the dot.
void add_ascii_address_matches(std::string_view text, std::size_t start, std::size_t end,
                               std::vector<std::string_view>& found) {
  const bool word_before =
      start > 0 && is_ascii_word_byte(static_cast<unsigned char>(text[start - 1]));
  const bool word_after =
      end < text.size() && is_ascii_word_byte(static_cast<unsigned char>(text[end]));
  std::size_t group = start;
  while (group < end) {
    if (text[group] == '.') {
      ++group;
      continue;
    }
    std::size_t pos = group;
    bool matched = group > start || !word_before;
    for (int octet = 0; matched && octet < 4; ++octet) {
      const std::optional<std::size_t> after = octet_end(text, pos, end);
      matched = after.has_value();
      if (!matched) break;
      pos = *after;
      if (octet < 3) {
        matched = pos + 1 < end && text[pos] == '.';
        ++pos;
      } else {
        matched = pos < end || !word_after;
      }
    }
    if (matched) {
      found.push_back(text.substr(group, pos - group));
      group = pos;
      continue;
    }
    while (group < end && text[group] != '.') ++group;  // on to the next group
  }
}

}  // namespace

// Each pattern is a word between word boundaries. Its first and last
// characters are word characters, so the boundary before it is "no word
// character before" and the one after it "no word character after".

const Regex& text_ipv4_re() {
  static const Regex re(
      R"((?<!\w)(?:(?:25[0-5]|2[0-4]\d|[01]?\d\d?)\.){3}(?:25[0-5]|2[0-4]\d|[01]?\d\d?)(?!\w))");
  return re;
}

const Regex& text_md5_re() {
  static const Regex re(R"((?<!\w)[a-fA-F0-9]{32}(?!\w))");
  return re;
}

const Regex& text_sha1_re() {
  static const Regex re(R"((?<!\w)[a-fA-F0-9]{40}(?!\w))");
  return re;
}

const Regex& text_sha256_re() {
  static const Regex re(R"((?<!\w)[a-fA-F0-9]{64}(?!\w))");
  return re;
}

const Regex& text_url_re() {
  static const Regex re(R"((?<!\w)https?://[^\s"'<>]+)");
  return re;
}

std::vector<std::string_view> ipv4_matches(std::string_view text) {
  std::vector<std::string_view> found;
  for_each_long_run(
      text, kAddressBytes, kAddressMinBytes, 4, address_byte_mask,
      [&](std::size_t start, std::size_t end) {
        const std::string_view run = text.substr(start, end - start);
        if (static_cast<std::size_t>(std::count(run.begin(), run.end(), '.')) < kAddressMinDots) {
          return;
        }
        if (ascii::is_ascii_text(run)) {
          add_ascii_address_matches(text, start, end, found);
        } else {
          add_matches_in(text_ipv4_re(), window_to(text, end), start, found);
        }
      });
  return found;
}

// Inside a run of hex digits no word boundary separates two digits, so a
// digest match is a whole run of exactly its length; the pattern then judges
// the boundaries at the run's two ends.
DigestMatches digest_matches(std::string_view text) {
  DigestMatches found;
  for_each_long_run(text, kHexDigits, kShortestDigest, 16, hex_digit_mask,
                    [&](std::size_t start, std::size_t end) {
                      const std::string_view window = window_to(text, end);
                      switch (end - start) {
                        case 32:
                          add_matches_in(text_md5_re(), window, start, found.md5);
                          break;
                        case 40:
                          add_matches_in(text_sha1_re(), window, start, found.sha1);
                          break;
                        case 64:
                          add_matches_in(text_sha256_re(), window, start, found.sha256);
                          break;
                        default:
                          break;
                      }
                    });
  return found;
}

// Every link holds "://" right after its scheme, so only the places where
// "://" stands are tried, each with one anchored match.
std::vector<LinkMatch> link_matches(std::string_view text) {
  // Room for the links of a typical article from the start, so the list is
  // not regrown link by link.
  constexpr std::size_t kTypicalLinks = 64;
  std::vector<LinkMatch> found;
  found.reserve(kTypicalLinks);
  std::size_t next = 0;  // where the previous match ended
  std::size_t separator = text.find(kSchemeEnd, kHttp.size());
  while (separator != std::string_view::npos) {
    const std::optional<std::size_t> start = link_start(text, separator, next);
    if (start) {
      const LinkEnd end = ascii_link_end(text, *start, separator);
      const std::optional<std::size_t> match_end =
          end.known ? end.end : match_end_at(text_url_re(), text, *start);
      if (match_end) {
        found.push_back({text.substr(*start, *match_end - *start), end.plain});
        next = *match_end;
      }
    }
    separator = text.find(kSchemeEnd, std::max(separator + 1, next + kHttp.size()));
  }
  return found;
}

std::vector<std::string_view> url_matches(std::string_view text) {
  std::vector<std::string_view> found;
  for (const LinkMatch& match : link_matches(text)) found.push_back(match.text);
  return found;
}

}  // namespace zelvo::extract
