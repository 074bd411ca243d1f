#include "extract/text_ioc_scan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace zelvo::extract {
namespace {

using Spans = std::vector<std::pair<std::size_t, std::size_t>>;

Spans spans_of(std::string_view text, const std::vector<std::string_view>& matches) {
  Spans spans;
  for (std::string_view match : matches) {
    spans.emplace_back(static_cast<std::size_t>(match.data() - text.data()), match.size());
  }
  return spans;
}

Spans whole_text_walk(const Regex& re, std::string_view text) {
  Spans spans;
  for (const Match& match : re.find_all(text))
    spans.emplace_back(match.start(), match.end() - match.start());
  return spans;
}

std::string hex_run(std::mt19937& random, int digits) {
  static const char kHex[] = "0123456789abcdefABCDEF";
  std::string out;
  for (int i = 0; i < digits; ++i) out += kHex[random() % 22];
  return out;
}

// Texts dense in the pieces that decide matches: numbers near the octet
// limits, dots, hex runs of and around the digest lengths, word characters
// that glue (letters, "_", accented and non-Latin letters, Arabic-Indic
// digits) and bytes that are not UTF-8; or, `ascii_only`, the ASCII pieces
// alone, where the walks read runs without the patterns.
std::string random_text(std::mt19937& random, bool ascii_only) {
  static const char* const kPieces[] = {
      "1",    "2",        "25", "255", "256",    "0",      "09",   "199",   "249",     ".",
      ".",    ".",        "a",  "F",   "g",      "_",      " ",    "\n",    "é",       "٣",
      "\xc3", "\xe2\x82", "x.", "-",   "(",      ")",      "Ω",    "1.",    "10.0.0",  "8.8.8.",
      "\xff", "¹",        "½",  "①",   "\u0301", "\u200D", "http", "https", "://",     "http://",
      "s",    ":",        "/",  "\"",  "<",      "\u00A0", "hxxp", "h",     "https:/",
  };
  static const int kHexLengths[] = {31, 32, 33, 40, 64, 65};
  std::string text;
  const int pieces = 1 + int(random() % 120);
  for (int i = 0; i < pieces; ++i) {
    if (random() % 10 == 0) {
      text += hex_run(random, kHexLengths[random() % std::size(kHexLengths)]);
    } else {
      std::string_view piece = kPieces[random() % std::size(kPieces)];
      while (ascii_only && !std::all_of(piece.begin(), piece.end(), [](char c) { return c > 0; })) {
        piece = kPieces[random() % std::size(kPieces)];
      }
      text += piece;
    }
  }
  return text;
}

// The stretch-limited walks must find exactly what a walk of the pattern over
// the whole text finds, at the same offsets.
TEST(TextIocScan, StretchWalksEqualWholeTextWalks) {
  std::mt19937 random(2024);
  for (int round = 0; round < 4000; ++round) {
    const std::string text = random_text(random, round % 2 == 1);
    SCOPED_TRACE(text);
    ASSERT_EQ(spans_of(text, ipv4_matches(text)), whole_text_walk(text_ipv4_re(), text));
    const DigestMatches digests = digest_matches(text);
    ASSERT_EQ(spans_of(text, digests.md5), whole_text_walk(text_md5_re(), text));
    ASSERT_EQ(spans_of(text, digests.sha1), whole_text_walk(text_sha1_re(), text));
    ASSERT_EQ(spans_of(text, digests.sha256), whole_text_walk(text_sha256_re(), text));
    ASSERT_EQ(spans_of(text, url_matches(text)), whole_text_walk(text_url_re(), text));
  }
}

// Links are read byte by byte over ASCII: every ASCII byte before, inside and
// right after the scheme must count as it does to the pattern.
TEST(TextIocScan, LinksAroundEveryAsciiByteAreThePatterns) {
  for (int byte = 0; byte < 0x80; ++byte) {
    const std::string c(1, char(byte));
    const std::string text = c + "http://a" + c + "b http://" + c + "x" + c + "https://" + c;
    SCOPED_TRACE(byte);
    ASSERT_EQ(spans_of(text, url_matches(text)), whole_text_walk(text_url_re(), text));
  }
}

TEST(TextIocScan, UnicodeDigitsAndBoundariesCountAsThePatternSays) {
  // An Arabic-Indic digit is a digit to the pattern, and glues like one.
  const std::string text = "1.2.3.٣ 4.5.6.7٣ ٣8.8.8.8 é9.9.9.9 9.9.9.9é";
  EXPECT_EQ(spans_of(text, ipv4_matches(text)), whole_text_walk(text_ipv4_re(), text));
  EXPECT_EQ(ipv4_matches(text).size(), 3u);
}

}  // namespace
}  // namespace zelvo::extract
