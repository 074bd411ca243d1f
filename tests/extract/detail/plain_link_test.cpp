#include "extract/detail/plain_link.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/text/ascii.hpp"
#include "common/url/url.hpp"

namespace zelvo::extract::detail {
namespace {

// Links made mostly of plain pieces, with one in seven pieces one that the
// URL parser reads differently from the text as written: punycode and
// numeric labels, empty labels, ports, credentials, dot segments (plain and
// encoded), backslashes, characters it percent-encodes and bytes outside
// ASCII. Case, queries and fragments vary throughout.
std::string random_link(std::mt19937& random) {
  static const char* const kStarts[] = {"http://", "https://", "https://", "HTTP://", "http:///"};
  static const char* const kPlainHost[] = {"a", "Ex", "example", "COM", ".", "-", "local", "host"};
  static const char* const kOddHost[] = {
      "xn--",   "Xn--p1ai", "0x7f",    "1",   "09", "8", "é",   "_", ":", ":8", ":080",
      ":65535", ":65536",   ":123456", ":8a", "u@", "%", "%41", "[", "]", "."};
  static const char* const kPlainPath[] = {"/", "/", "a", "B.JS", "(", "'", "~", ";", "=", "@",
                                           ":", "!", "$", "&",    "*", "+", ",", "-", "_"};
  static const char* const kOddPath[] = {".", "..", "%2e",  "%2E",  "\\",   "^",   "`",   "{",
                                         "|", "é",  "\x01", "\x7f", "\xff", "/./", "/../"};
  static const char* const kEnds[] = {"", "", "?q=1", "?", "#f", "#", "?a/../b#c/./d", "?é"};
  const auto piece = [&random](const auto& plain, const auto& odd) {
    return random() % 7 == 0 ? odd[random() % std::size(odd)] : plain[random() % std::size(plain)];
  };
  std::string link = kStarts[random() % std::size(kStarts)];
  for (int i = 1 + int(random() % 5); i > 0; --i) link += piece(kPlainHost, kOddHost);
  for (int i = int(random() % 7); i > 0; --i) link += piece(kPlainPath, kOddPath);
  return link + kEnds[random() % std::size(kEnds)];
}

// Wherever the plain reading answers, it answers as the parser does.
TEST(PlainLink, HostAndPathAreTheParsersWhereverItAnswers) {
  std::mt19937 random(34);
  int answered = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::string link = random_link(random);
    const std::optional<PlainLinkParts> plain = plain_link_parts(link);
    if (!plain) continue;
    ++answered;
    SCOPED_TRACE(link);
    const std::optional<Url> url = Url::parse(link);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(ascii::to_lower(plain->host), url->hostname());
    EXPECT_EQ(plain->path.empty() ? "/" : plain->path, url->pathname());
  }
  EXPECT_GT(answered, 1000);  // the plain reading is tried often enough
}

TEST(PlainLink, LeavesEveryOtherFormToTheParser) {
  for (const char* link : {
           "http://xn--mnchen-3ya.de/a",   // punycode
           "http://45.33.2.1/bin.sh",      // an address
           "http://evil.0x7f/a",           // a number label
           "http://evil.example:65536/a",  // a port out of range
           "http://user@evil.example/a",   // credentials
           "http://evil..example/a",       // an empty label
           "http://evil.example/a/../b",   // a dot segment
           "http://evil.example/%2e/b",    // an encoded one
           "http://evil.example\\a",       // a backslash
           "http://evil.example/a^b",      // a character the parser encodes
           "http://évil.example/a",        // not ASCII
           "http:///evil.example/a",       // no host where it is written
       }) {
    EXPECT_FALSE(plain_link_parts(link).has_value()) << link;
  }
  const std::optional<PlainLinkParts> plain =
      plain_link_parts("https://Evil.Example.:8443/A/b.PHP?x#y");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->host, "Evil.Example.");
  EXPECT_EQ(plain->path, "/A/b.PHP");
}

}  // namespace
}  // namespace zelvo::extract::detail
