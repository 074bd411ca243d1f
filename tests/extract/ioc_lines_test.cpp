/*
 * Tests the reader of hand-typed IOC lists. classify_ioc_line reads one line and takes its type
 * from an explicit ", type" field or from the shape of the value. refang_indicator undoes the
 * usual defanging in a fixed order. parse_ioc_lines reads whole texts. Each expected ParsedIoc
 * holds three things: the refanged value first, the text as written second, and the type third.
 */
#include "extract/ioc_lines.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "extract/refang.hpp"

namespace zelvo::extract {
namespace {

// A nullopt in expected means the line gives no indicator at all.
struct LineCase {
  std::string line;
  std::optional<ParsedIoc> expected;
};

// An explicit type is taken without a shape check ("free text here,ip" is an ip), and its name is
// read in any case. An unknown type, a third field, an empty side or an unbalanced quote gives
// nothing. Without a type, the shape decides: octets above 255 and a port suffix fail, digests
// need exactly 32, 40 or 64 hex digits, and a CVE needs at least four digits after the year.
TEST(ClassifyIocLine, TypesLinesByExplicitNameOrShape) {
  // The upper-case digest shows that hex case is accepted and kept as written.
  const std::string md5 = "D41D8CD98F00B204E9800998ECF8427E";
  const std::string sha1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
  const std::string sha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  const std::vector<LineCase> table = {
      {"   \t ", std::nullopt},
      {"  # 1.2.3.4", std::nullopt},
      {"1.2.3.4 # note", std::nullopt},
      {" 1.2.3.4 , IP ", ParsedIoc{"1.2.3.4", "1.2.3.4", "ip"}},
      {"free text here,ip", ParsedIoc{"free text here", "free text here", "ip"}},
      {"evil[.]example, DoMaIn", ParsedIoc{"evil.example", "evil[.]example", "domain"}},
      {"1.2.3.4,foo", std::nullopt},
      {"1.2.3.4,ip,extra", std::nullopt},
      {",ip", std::nullopt},
      {"1.2.3.4,", std::nullopt},
      {"1[.]2[.]3[.]4", ParsedIoc{"1.2.3.4", "1[.]2[.]3[.]4", "ip"}},
      {"255.255.255.255", ParsedIoc{"255.255.255.255", "255.255.255.255", "ip"}},
      {"999.999.999.999", std::nullopt},  // numbers above 255 are no address
      {"256.1.1.1", std::nullopt},
      {"1.2.3.4:8080", std::nullopt},
      {"hxxps://evil[.]example/a?b=c",
       ParsedIoc{"https://evil.example/a?b=c", "hxxps://evil[.]example/a?b=c", "url"}},
      {"FTP://files.example/x", ParsedIoc{"FTP://files.example/x", "FTP://files.example/x", "url"}},
      {"user at mail dot example",
       ParsedIoc{"user@mail.example", "user at mail dot example", "email"}},
      {"a.b[at]mail[.]example", ParsedIoc{"a.b@mail.example", "a.b[at]mail[.]example", "email"}},
      {"cve-2024-12345", ParsedIoc{"cve-2024-12345", "cve-2024-12345", "cve"}},
      {"CVE-2024-123", std::nullopt},
      {"EVIL.EXAMPLE.COM", ParsedIoc{"EVIL.EXAMPLE.COM", "EVIL.EXAMPLE.COM", "domain"}},
      {md5, ParsedIoc{md5, md5, "md5"}},
      {sha1, ParsedIoc{sha1, sha1, "sha1"}},
      {sha256, ParsedIoc{sha256, sha256, "sha256"}},
      {"deadbeef", std::nullopt},  // hex of another length is no digest
      {"12345", std::nullopt},
      {sha256 + "0", std::nullopt},
      {"hello world", std::nullopt},
      // A line with double quotes is read as CSV.
      {"\"https://evil-example.com/a,b\",url",
       ParsedIoc{"https://evil-example.com/a,b", "https://evil-example.com/a,b", "url"}},
      {" \"evil[.]example\" , \"domain\" ", ParsedIoc{"evil.example", "evil[.]example", "domain"}},
      {"\"say \"\"hi\"\"\",other", std::nullopt},
      {"\"a\"\"b\",email", ParsedIoc{"a\"b", "a\"b", "email"}},
      {"\"1.2.3.4\",ip,extra", std::nullopt},
      {"\"1.2.3.4,ip", std::nullopt},
      {"\"1.2.3.4\"x,ip", std::nullopt},
      {"ops[@]evil-example[.]com",
       ParsedIoc{"ops@evil-example.com", "ops[@]evil-example[.]com", "email"}},
  };
  for (const LineCase& c : table) {
    EXPECT_EQ(classify_ioc_line(c.line), c.expected) << c.line;
  }
}

// "([.])" gives "." only because "[.]" is replaced before "(.)". Upper-case HXXP and [DOT] stay
// unchanged, so the patterns match in lower case only, and hxxp becomes http even without "://"
// after it.
TEST(RefangIndicator, AppliesItsStepsInOrder) {
  const std::pair<std::string_view, std::string_view> table[] = {
      {"  1[.]2(.)3[dot]4  ", "1.2.3.4"},
      {"a dot b . c", "a.b.c"},
      {"hxxps://x hxxp://y hxxpsz hxxpz", "https://x http://y httpsz httpz"},
      {"hxxp[:]//a[/]b", "http://a/b"},
      {"http[://]a", "http://a"},
      {"u[at]h u at h", "u@h u@h"},
      {"HXXP://a[DOT]b", "HXXP://a[DOT]b"},
      {"([.])", "."},
  };
  for (const auto& [input, expected] : table) {
    EXPECT_EQ(refang_indicator(input), expected) << input;
  }
}

// windows_text puts '\r' before every '\n', so equal results show that CRLF ends are stripped.
// Repeats are kept in order, while comments, blank lines and non-indicators are dropped.
TEST(ParseIocLines, KeepsLineOrderAndRepeatsAcrossLineEnds) {
  const std::string unix_text = "1.2.3.4\n# comment\n\nevil[.]example\nnot an ioc\n1.2.3.4\n";
  std::string windows_text;
  for (char c : unix_text) {
    if (c == '\n') windows_text += '\r';
    windows_text += c;
  }
  const std::vector<ParsedIoc> expected = {
      {"1.2.3.4", "1.2.3.4", "ip"},
      {"evil.example", "evil[.]example", "domain"},
      {"1.2.3.4", "1.2.3.4", "ip"},
  };
  EXPECT_EQ(parse_ioc_lines(unix_text), expected);
  EXPECT_EQ(parse_ioc_lines(windows_text), expected);
  // A last line with no line break is still read.
  EXPECT_EQ(parse_ioc_lines("cve-2020-1234"),
            (std::vector<ParsedIoc>{{"cve-2020-1234", "cve-2020-1234", "cve"}}));
  EXPECT_TRUE(parse_ioc_lines("").empty());
}

}  // namespace
}  // namespace zelvo::extract
