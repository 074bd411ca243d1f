/*
 * Checks that the Base64 decoder takes only padded, standard-alphabet text with nothing extra and
 * no stray bits, and that encoding pads every output to whole groups of four and decodes back to
 * the same bytes.
 */
#include "common/text/base64.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zelvo {
namespace {

struct DecodeCase {
  const char* text;
  std::optional<std::string> bytes;  // nothing: the text is refused
};

// Lets googletest show a failing case by its input text rather than as raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class Base64Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Base64Decode, AcceptsOnlyCanonicalText) {
  const auto& c = GetParam();
  const auto decoded = base64_decode(c.text);
  // The refusal must match first, so the byte comparison below runs only when both sides decoded.
  ASSERT_EQ(decoded.has_value(), c.bytes.has_value()) << c.text;
  if (decoded) {
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Base64Decode,
    ::testing::Values(DecodeCase{"", std::string()}, DecodeCase{"aGk=", std::string("hi")},
                      DecodeCase{"aGV5", std::string("hey")},
                      DecodeCase{"+/8=", std::string("\xfb\xff", 2)},
                      DecodeCase{"aGk", std::nullopt},     // padding missing
                      DecodeCase{"aGk==", std::nullopt},   // padding too long
                      DecodeCase{"aGk=\n", std::nullopt},  // trailing line break
                      DecodeCase{"aG k=", std::nullopt},   // inner blank
                      DecodeCase{"aGl=", std::nullopt},    // stray bits in the last character
                      DecodeCase{"-_8=", std::nullopt},    // URL-safe alphabet
                      DecodeCase{"aGk=aGk=", std::nullopt}));

TEST(Base64, EncodesWithPaddingAndRoundTrips) {
  std::vector<std::uint8_t> all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<std::uint8_t>(b));
  // Sizes 0 to 4 cover every length remainder modulo 3, so every padding form occurs, and 256
  // covers every byte value.
  for (std::size_t size : {0u, 1u, 2u, 3u, 4u, 256u}) {
    const std::span<const std::uint8_t> bytes(all.data(), size);
    const auto text = base64_encode(bytes);
    // The encoder always pads: 1 byte gives 4 characters, 4 bytes give 8.
    EXPECT_EQ(text.size() % 4, 0u);
    const auto back = base64_decode(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(std::equal(back->begin(), back->end(), bytes.begin(), bytes.end()));
  }
  EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{'h', 'i'}), "aGk=");
}

}  // namespace
}  // namespace zelvo
