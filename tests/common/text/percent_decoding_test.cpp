#include "common/text/percent_decoding.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zelvo::text {
namespace {

struct DecodingCase {
  std::string text;
  std::string lenient;                // percent_decode
  std::optional<std::string> strict;  // strict_percent_decode, "+" kept
};

// The two decoders read an escape alike; only what is not one differs.
TEST(PercentDecoding, StrictRefusesWhatLenientKeeps) {
  const DecodingCase cases[] = {
      {"a%2Fb%2f", "a/b/", "a/b/"},
      {"%41%4a%4A", "AJJ", "AJJ"},
      {"%00x", std::string("\0x", 2), std::string("\0x", 2)},
      {"%", "%", std::nullopt},
      {"a%4", "a%4", std::nullopt},
      {"%G1", "%G1", std::nullopt},
      {"%%41", "%A", std::nullopt},
      {"1+2", "1+2", "1+2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent_decode(c.text), c.lenient) << c.text;
    EXPECT_EQ(strict_percent_decode(c.text, false), c.strict) << c.text;
  }
  EXPECT_EQ(strict_percent_decode("a+b%2B", true), "a b+");
}

}  // namespace
}  // namespace zelvo::text
