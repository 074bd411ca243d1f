/*
 * Checks the charset decoder, which turns bytes in a declared charset into UTF-8 and marks bad
 * input with U+FFFD, along with the UTF-8 checks and the reading of a Content-Type charset
 * parameter.
 */
#include "common/text/charset.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace zelvo::charset {
namespace {

using namespace std::string_view_literals;

TEST(Charset, DecodesDeclaredCharsetsIntoUtf8) {
  struct Case {
    std::string_view bytes;
    const char* label;
    const char* expected;
  };
  // An empty or unknown label falls back to UTF-8, labels ignore case and surrounding blanks, and
  // a byte-order mark overrides any label.
  const Case cases[] = {
      {"caf\xC3\xA9", "utf-8", "café"},
      {"caf\xC3\xA9", "", "café"},
      {"caf\xC3\xA9", "no-such-charset", "café"},
      {"caf\xE9", "ISO-8859-1", "café"},
      {"caf\xE9", " Latin1 ", "café"},
      {"\x93q\x94 \x80", "iso-8859-1", "“q” €"},  // read as windows-1252, as browsers do
      {"\x93q\x94 \x80", "windows-1252", "“q” €"},
      {"a\x82", "Shift_JIS", "a\xEF\xBF\xBD"},  // lead byte without its trail
      {"\x82\xA0", "Shift_JIS", "あ"},
      {"\xC4\xE3\xBA\xC3", "GB18030", "你好"},
      {"\xEF\xBB\xBF"
       "caf\xC3\xA9",
       "windows-1252", "café"},  // byte-order mark wins
      {"\xFF\xFE"
       "c\0a\0"sv,
       "", "ca"},
      {"\xFE\xFF\0c\0a"sv, "utf-8", "ca"},
      {"a\xFF"
       "b",
       "utf-8",
       "a\xEF\xBF\xBD"
       "b"},
      {"a\xE2\x82"
       "b",
       "utf-8",
       "a\xEF\xBF\xBD"
       "b"},  // truncated sequence: one U+FFFD
      {"\xED\xA0\x80", "utf-8", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"", "utf-8", ""},
  };
  // Each case goes through both the view overload and the owned-string overload, which must agree.
  for (const auto& c : cases) {
    EXPECT_EQ(decode(c.bytes, c.label), c.expected) << c.label << " " << c.bytes;
    EXPECT_EQ(decode(std::string(c.bytes), c.label), c.expected) << "owned " << c.label;
  }
}

// Well-formed UTF-8 read as UTF-8 is handed back, not copied; anything that
// needs a change is decoded anew.
TEST(Charset, DecodingOwnedUtf8KeepsItsBuffer) {
  std::string body(1 << 20, 'a');
  body += "caf\xC3\xA9";
  const char* const buffer = body.data();
  const std::string text = decode(std::move(body), "UTF-8");
  // The same data pointer proves the moved-in buffer was kept, not copied.
  EXPECT_EQ(text.data(), buffer);
  EXPECT_TRUE(text.ends_with("café"));
  std::string marked =
      "\xEF\xBB\xBF"
      "caf\xC3\xA9";
  // A leading byte-order mark must be removed, so this input cannot be handed back as it came.
  EXPECT_EQ(decode(std::move(marked), ""), "café");
}

TEST(Charset, ChecksUtf8) {
  EXPECT_TRUE(is_valid_utf8("plain ascii"));
  EXPECT_TRUE(is_valid_utf8("caf\xC3\xA9"));
  EXPECT_FALSE(is_valid_utf8("caf\xE9"));
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));  // overlong
  // has_multibyte tells text with no valid multi-byte sequence apart from UTF-8 with a bad byte in
  // it.
  const Utf8Check latin = check_utf8("caf\xE9 na\xEFve");
  EXPECT_FALSE(latin.valid);
  EXPECT_FALSE(latin.has_multibyte);
  const Utf8Check mixed = check_utf8("caf\xC3\xA9 \xFF");
  EXPECT_FALSE(mixed.valid);
  EXPECT_TRUE(mixed.has_multibyte);
}

TEST(Charset, ReadsTheContentTypeParameter) {
  EXPECT_EQ(from_content_type("text/html; charset=UTF-8"), "utf-8");
  EXPECT_EQ(from_content_type("text/xml;charset=\"ISO-8859-1\""), "iso-8859-1");
  EXPECT_EQ(from_content_type("text/plain; format=flowed; Charset=koi8-r"), "koi8-r");
  EXPECT_EQ(from_content_type("text/html"), std::nullopt);
  // An empty charset value counts as no charset at all.
  EXPECT_EQ(from_content_type("text/html; charset="), std::nullopt);
  EXPECT_TRUE(is_known("KOI8-R"));
  EXPECT_FALSE(is_known("no-such-charset"));
}

}  // namespace
}  // namespace zelvo::charset
