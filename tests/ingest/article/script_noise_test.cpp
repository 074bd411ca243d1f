#include "ingest/article/script_noise.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "article_fixtures.hpp"

namespace zelvo::ingest {
namespace {

using test::repeated;

// `letters` alphabetic bytes (the marker "var " counts 3 of them) in a head of
// exactly 100 bytes.
std::string head_with_letters(std::size_t letters) {
  return "var " + std::string(letters - 3, 'x') + std::string(100 - 4 - (letters - 3), '1');
}

TEST(LooksLikeScriptNoise, Cases) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", false},
      {"1234 5678 {} () ;;", false},
      {"var a=1,b=2,c=3;var d=[1,2,3,4,5,6,7,8,9];", true},
      {"window.webData.page={\"id\":12345,\"ts\":1700000000};", true},
      {head_with_letters(44), true},
      {head_with_letters(45), false},
      {"Attackers abused document.write calls on compromised pages to inject their loader, "
       "researchers said in a report published this week.",
       false},
      // The head is 800 characters: a marker after it is not seen.
      {std::string(800, '1') + "var x=1;", false},
      // Characters, not bytes: 400 two-byte letters leave the marker inside the head.
      {repeated("\u00e9", 400) + "var " + std::string(396, '1'), true},
      {"Var x=1; FUNCTION(1);", false},
  };
  for (const auto& [text, noise] : cases) {
    EXPECT_EQ(looks_like_script_noise(text), noise) << text.substr(0, 60);
  }
}

}  // namespace
}  // namespace zelvo::ingest
