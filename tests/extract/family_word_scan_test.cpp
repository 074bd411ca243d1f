#include "extract/family_word_scan.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "common/regex/regex.hpp"
#include "extract/family_patterns.hpp"

namespace zelvo::extract {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string utf8(std::uint32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// The scan relies on the only characters outside ASCII that a caseless
// pattern letter, digit or space matches being the Kelvin sign and long s.
TEST(FamilyWordScan, OnlyKelvinSignAndLongSFoldIntoAscii) {
  std::string every_non_ascii;
  for (std::uint32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
    if (cp < 0xD800 || cp > 0xDFFF) every_non_ascii += utf8(cp);
  }
  std::set<std::string> folding;
  Regex("(?i)[a-z0-9 ]").for_each_match(every_non_ascii, [&](const Match& match) {
    folding.emplace(match.text());
  });
  EXPECT_EQ(folding, (std::set<std::string>{utf8(0x212A), utf8(0x017F)}));
}

// Variants of a name: as listed, lower and upper case, alternating case, and
// with k and s written as the Kelvin sign and long s.
std::vector<std::string> spellings(std::string_view name) {
  std::string lower, upper, alternating, folded;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const char lo = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    lower += lo;
    upper += up;
    alternating += (i % 2 == 0) ? up : lo;
    if (lo == 'k') {
      folded += utf8(0x212A);
    } else if (lo == 's') {
      folded += utf8(0x017F);
    } else {
      folded += c;
    }
  }
  return {std::string(name), lower, upper, alternating, folded};
}

// What a name is written between: word boundaries of every kind, and joins
// that are no boundary (letters, digits, "_", a combining mark, a joiner).
const std::vector<std::pair<std::string, std::string>> kContexts = {
    {"", ""},
    {"Seen: ", ", twice."},
    {"(", ")"},
    {"\n", "\n"},
    {"caf\xC3\xA9 ", " na\xC3\xAFve"},
    {"\xC2\xAB", "\xC2\xBB"},
    {"\xFF", "\xFE"},
    {"\xE2\x80\x94", "\xE2\x80\x94"},
    {"x", " "},
    {" ", "9"},
    {"_", " "},
    {" ", "_"},
    {"\xC3\xA9", " "},
    {" ", "\xC3\xA9"},
    {" ", "\xCC\x81"},
    {" ", "\xE2\x80\x8D"},
    {"\xE2\x84\xAA", " "},
    {" ", "\xC5\xBF"},
    {"a.", ".b"},
};

// Every family whose pattern matches a text is among the names the scan
// reports, so tagging with the scan gives the same families as running every
// pattern.
TEST(FamilyWordScan, ReportsEveryFamilyWhosePatternMatches) {
  const std::vector<FamilyPattern> patterns = compile_family_patterns(TAGGING_FAMILY_NAMES);
  const NameWordScan scan(TAGGING_FAMILY_NAMES);
  std::vector<std::string> texts = {"",
                                    "A quiet week.",
                                    "Cobalt  Strike",
                                    "Cobalt\nStrike",
                                    "Raspberry-Robin",
                                    "Cl0p Cl0P CL0P",
                                    "ClOp"};
  for (const std::string_view name : TAGGING_FAMILY_NAMES) {
    for (const std::string& spelling : spellings(name)) {
      for (const auto& [before, after] : kContexts) texts.push_back(before + spelling + after);
    }
  }
  std::size_t matching_texts = 0;
  for (const std::string& text : texts) {
    const std::vector<std::size_t> reported = scan.names_with_word_in(text);
    const std::set<std::size_t> reported_set(reported.begin(), reported.end());
    bool any = false;
    for (std::size_t index = 0; index < patterns.size(); ++index) {
      if (!patterns[index].pattern.is_match(text)) continue;
      any = true;
      EXPECT_TRUE(reported_set.contains(index)) << patterns[index].name << " in: " << text;
    }
    if (any) ++matching_texts;
  }
  // The table exercises matches, not only misses.
  EXPECT_GT(matching_texts, texts.size() / 3);
}

TEST(FamilyWordScan, ReportsNamesByTheirWords) {
  constexpr std::array<std::string_view, 3> kNames = {"Cobalt Strike", "Hive", "Cl0p"};
  const NameWordScan scan(kNames);
  EXPECT_THAT(scan.names_with_word_in("no names here, hives, cl0ps"), IsEmpty());
  EXPECT_THAT(scan.names_with_word_in("HIVE and strike"), ElementsAre(0, 1));
  EXPECT_THAT(scan.names_with_word_in("\xE2\x80\x94"
                                      "cl0p_x cobalt"),
              ElementsAre(0));
  EXPECT_THAT(scan.names_with_word_in("hi\xC5\xBF cl0p"), ElementsAre(2));
}

}  // namespace
}  // namespace zelvo::extract
