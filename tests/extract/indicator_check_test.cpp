// The one value check of indicators: hostile values of every type are refused
// with their reason, values of the right shape pass.

#include "extract/indicator_check.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/text/utf8.hpp"

namespace zelvo::extract {
namespace {

struct Case {
  std::string type;
  std::string value;
  std::optional<std::string> refusal;  // nothing: stored
};

std::string run_of(std::string_view piece, std::size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += piece;
  return text.substr(0, bytes);
}

TEST(IndicatorCheck, RefusesHostileValuesOfEveryType) {
  const std::string sha256(64, 'a');
  const std::vector<Case> cases = {
      // Control characters, NUL and bidirectional controls, in any type.
      {"domain", std::string("45.33.32.156\0evil.com", 21), "control character"},
      {"domain", "evil\x1b]0;owned\x07.com", "control character"},
      {"domain",
       "evil\xC2\x9B"
       "31m.com",
       "control character"},
      {"domain", "exe.\xE2\x80\xAEtxt.example", "bidirectional control"},
      {"email", "a@b.example\xE2\x81\xA6", "bidirectional control"},
      {"url", "https://a.example/x\r\nX-Injected: 1", "control character"},
      {"url", "https://a.example/x\x7f", "control character"},
      {"ip", std::string("45.3.3.3\0", 9), "control character"},
      {"other", "note\ttab", "control character"},
      {"domain", "bad\xFF.example", "not UTF-8 text"},
      // Length caps.
      {"domain", run_of("a.", 1 << 20), "longer than 253 bytes"},
      {"domain", run_of("ab.", 254), "longer than 253 bytes"},
      {"domain", run_of("ab.", 253), std::nullopt},
      {"email", "a@" + run_of("b.", 253), "longer than 254 bytes"},
      {"email", "a@" + run_of("b.", 252), std::nullopt},
      {"url", "https://a.example/" + std::string(8192, 'p'), "longer than 8192 bytes"},
      {"url", "https://a.example/" + std::string(8192 - 18, 'p'), std::nullopt},
      {"other", std::string(8193, 'x'), "longer than 8192 bytes"},
      // Typed values have their type's shape.
      {"ip", std::string(10 << 20, '"'), "longer than 8192 bytes"},
      {"ip", "\"\"\"", "not a valid ip"},
      {"ip", "a.example", "not a valid ip"},
      {"ip", "256.1.1.1", "not a valid ip"},
      {"ip", "1.2.3.4/33", "not a valid ip"},
      {"ip", "1.2.3", "not a valid ip"},
      {"ip", "1::2::3", "not a valid ip"},
      {"ip", "45.33.32.156", std::nullopt},
      {"ip", "010.1.1.1", std::nullopt},
      {"ip", "10.0.0.0/8", std::nullopt},
      {"ip", "2001:db8::1", std::nullopt},
      {"ip", "::ffff:192.0.2.1", std::nullopt},
      {"ip", "1:2:3:4:5:6:7:8", std::nullopt},
      // Prefixes: IPv4 up to /32, IPv6 up to /128.
      {"ip", "2001:db8::/32", std::nullopt},
      {"ip", "::/0", std::nullopt},
      {"ip", "2001:db8::1/128", std::nullopt},
      {"ip", "2001:db8::/129", "not a valid ip"},
      {"ip", "2001:db8::/", "not a valid ip"},
      {"ip", "2001:db8::/3a", "not a valid ip"},
      {"ip", "2001:db8::/1280", "not a valid ip"},
      {"ip", "1.2.3.4/0", std::nullopt},
      {"ip", "1.2.3.4/32/1", "not a valid ip"},
      {"md5", std::string(31, 'a'), "not a valid md5"},
      {"md5", std::string(32, 'g'), "not a valid md5"},
      {"md5", std::string(32, 'A'), std::nullopt},
      {"sha1", sha256, "not a valid sha1"},
      {"sha1", std::string(40, 'f'), std::nullopt},
      {"sha256", sha256 + " ", "not a valid sha256"},
      {"sha256", sha256, std::nullopt},
      {"cve", "CVE-2024", "not a valid cve"},
      {"cve", "CVE-2024-1", "not a valid cve"},
      {"cve", "CVE-2021-44228 (Log4Shell)", "not a valid cve"},
      {"cve", "cve-2021-44228", std::nullopt},
      {"cve", "CVE-2024-1234567", std::nullopt},
      {"domain", "=cmd|' /c calc'!a0", "not a valid domain"},
      {"domain", "a b.example", "not a valid domain"},
      {"domain", "host.example:8080", "not a valid domain"},
      {"domain", "*.xn--bcher-kva.example", std::nullopt},
      {"domain", "bücher.example", std::nullopt},
      {"domain", "_dmarc.a-b.example.", std::nullopt},
      {"domain", "a..b.example", "not a valid domain"},
      {"domain", ".a.example", "not a valid domain"},
      {"domain", "a.example..", "not a valid domain"},
      {"domain", ".", "not a valid domain"},
      // Full-width and ideographic dots are refused, not read as dots.
      {"domain",
       "evil\xEF\xBC\x8E"
       "example",
       "not a valid domain"},
      {"domain",
       "evil\xE3\x80\x82"
       "example",
       "not a valid domain"},
      {"domain",
       "evil\xEF\xBD\xA1"
       "example",
       "not a valid domain"},
      // Types without a shape of their own take any text.
      {"other", "=cmd|' /c calc'!a0", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(indicator_refusal(c.type, c.value), c.refusal)
        << c.type << " " << c.value.substr(0, 60);
  }
}

// One value rule on every road: a URL is an http, https or ftp URL with a
// host that passes the domain check as written; an e-mail address has a
// local part and a domain of two labels or more that passes it; a DNS label
// holds at most 63 bytes; a variation selector hides in no domain.
TEST(IndicatorCheck, UrlsEmailsAndDomainsHaveTheirShape) {
  const std::string label63(63, 'a');
  const std::vector<Case> cases = {
      {"url", "https://evil-example.com/a,b", std::nullopt},
      {"url", "ftp://files.evil.example/x.bin", std::nullopt},
      {"url", "http://45.33.2.1:8080/x", std::nullopt},
      {"url", "http://[2001:db8::1]/x", std::nullopt},
      {"url",
       "https://user@B\xC3\xBC"
       "cher.example:8443/x",
       std::nullopt},
      {"url", "not a url@all", "not a valid url"},
      {"url", "javascript:alert(1)", "not a valid url"},
      {"url", "https://evil example.com/x", "not a valid url"},
      {"url",
       "http://evil\xEF\xBC\x8E"
       "com/a",
       "not a valid url"},
      {"url", "http://" + label63 + "a.example/x", "not a valid url"},
      {"url", "http://evil\xE2\x9A\xA0\xEF\xB8\x8F.example/x", "not a valid url"},
      {"email", "ops@evil-example.com", std::nullopt},
      {"email", "a@b", "not a valid email"},
      {"email", "@evil.example", "not a valid email"},
      {"email", "evil.example", "not a valid email"},
      {"email", "not quite@an address", "not a valid email"},
      {"email", "not a url@all", "not a valid email"},
      {"email", "a@evil..example", "not a valid email"},
      {"domain", label63 + ".example", std::nullopt},
      {"domain", label63 + "a.example", "not a valid domain"},
      {"domain", "evil\xE2\x9A\xA0\xEF\xB8\x8F.example", "not a valid domain"},
      {"domain", "evil\xE2\x9A\xA0.example", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(indicator_refusal(c.type, c.value), c.refusal) << c.type << " " << c.value;
  }
}

// A URL of any scheme is a URL: the callbacks of exploits and malware name
// directory, remote-object, raw socket, web-socket, file-share and chat
// servers. Refused is only what is no URL at all.
TEST(IndicatorCheck, UrlsOfEverySchemePassAndNonUrlsAreRefused) {
  const std::vector<Case> cases = {
      {"url", "ldap://45.83.193.150:1389/Exploit", std::nullopt},
      {"url", "ldaps://ldap.evil-example.com/o=x", std::nullopt},
      {"url", "rmi://45.83.193.150:1099/obj", std::nullopt},
      {"url", "dns://evil-example.com/x", std::nullopt},
      {"url", "tcp://185.220.101.47:4444", std::nullopt},
      {"url", "udp://185.220.101.47:53", std::nullopt},
      {"url", "ws://c2.evil-example.com/socket", std::nullopt},
      {"url", "wss://c2.evil-example.com:8443/socket", std::nullopt},
      {"url", "smb://files.evil-example.com/share/p.exe", std::nullopt},
      {"url", "irc://irc.evil-example.com:6667/#bots", std::nullopt},
      {"url", "sftp://user@185.220.101.47:2222/drop", std::nullopt},
      {"url", "tcp://[2001:db8::1]:4444", std::nullopt},
      {"url", "file://fileserver/share/p.exe", std::nullopt},
      {"url", "file:///etc/passwd", std::nullopt},
      {"url", "file:///C:/Users/Public/update.exe", std::nullopt},
      {"url", "file://localhost/etc/passwd", std::nullopt},
      {"url", "file://", "not a valid url"},
      {"url", "mailto:ops@evil-example.com", std::nullopt},
      {"url", "rmi://", "not a valid url"},
      {"url", "ldap:///o=x", "not a valid url"},
      {"url", "ws://", "not a valid url"},
      {"url", "evil-example.com/x", "not a valid url"},
      {"url", "://evil-example.com/x", "not a valid url"},
      {"url", "C:\\Users\\p.exe", "not a valid url"},
      {"url", "data:text/html,<script>", "not a valid url"},
      {"url", "JavaScript:alert(1)", "not a valid url"},
      {"url", "vbscript:msgbox(1)", "not a valid url"},
      {"url", "VBScript:msgbox(1)", "not a valid url"},
      {"url", "tcp://185.220.101.47:4444 ", "not a valid url"},
      {"url", "smb://evil example.com/share", "not a valid url"},
      {"url",
       "ldap://evil\xEF\xBC\x8E"
       "com/x",
       "not a valid url"},
      {"url", "irc://evil\x01.example/", "control character"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(indicator_refusal(c.type, c.value), c.refusal) << c.type << " " << c.value;
  }
}

// The domain and e-mail caps count the ASCII form DNS sees: an
// internationalised name is measured in its IDNA form, whichever is longer.
TEST(IndicatorCheck, DomainCapsCountTheAsciiForm) {
  // Four labels "aaaaa" + 27 "ü" (59 bytes, "xn--aaaaa-ova..." 39 bytes),
  // 60 "b" and "example": 308 bytes of UTF-8, 228 in ASCII.
  std::string umlauts;
  for (int i = 0; i < 27; ++i) umlauts += "\xC3\xBC";
  std::string idn;
  for (int i = 0; i < 4; ++i) idn += "aaaaa" + umlauts + ".";
  idn += std::string(60, 'b') + ".example";
  ASSERT_EQ(idn.size(), 308u);
  // Five labels of sixteen scattered ideographs and "example": 252 bytes of
  // UTF-8, 272 in ASCII.
  std::string ideographs;
  for (int i = 0; i < 16; ++i)
    text::append_utf8(ideographs, static_cast<char32_t>(0x4E00 + (i * 997) % 20000));
  std::string wide;
  for (int i = 0; i < 5; ++i) wide += ideographs + ".";
  wide += "example";
  ASSERT_EQ(wide.size(), 252u);

  const std::vector<Case> cases = {
      {"domain", idn, std::nullopt},
      {"email", "abuse@" + idn, std::nullopt},
      {"domain", wide, "longer than 253 bytes"},
      {"email", "a@" + wide, "longer than 254 bytes"},
      {"domain", run_of("ab.", 254), "longer than 253 bytes"},
      {"domain", run_of(umlauts, 1100), "longer than 253 bytes"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(indicator_refusal(c.type, c.value), c.refusal) << c.type << " " << c.value;
  }
}

// Characters that show as nothing or as a blank are refused in every type,
// each with its reason.
TEST(IndicatorCheck, RefusesHiddenCharactersInEveryType) {
  struct Hidden {
    const char* bytes;
    const char* reason;
  };
  const std::vector<Hidden> hidden = {
      {"\xE2\x80\x8B", "format character"},             // zero-width space
      {"\xE2\x80\x8C", "format character"},             // zero-width non-joiner
      {"\xE2\x80\x8D", "format character"},             // zero-width joiner
      {"\xEF\xBB\xBF", "format character"},             // byte-order mark
      {"\xC2\xAD", "format character"},                 // soft hyphen
      {"\xE2\x81\xA0", "format character"},             // word joiner
      {"\xF3\xA0\x80\x81", "format character"},         // language tag
      {"\xE2\x80\x8E", "bidirectional control"},        // left-to-right mark
      {"\xE2\x80\x8F", "bidirectional control"},        // right-to-left mark
      {"\xD8\x9C", "bidirectional control"},            // Arabic letter mark
      {"\xE2\x80\xA8", "line or paragraph separator"},  // line separator
      {"\xE2\x80\xA9", "line or paragraph separator"},  // paragraph separator
      {"\xC2\xA0", "non-ASCII space"},                  // no-break space
      {"\xE3\x80\x80", "non-ASCII space"},              // ideographic space
      {"\xE2\x80\xAF", "non-ASCII space"},              // narrow no-break space
  };
  for (const Hidden& h : hidden) {
    for (const std::string type : {"domain", "email", "url", "other"}) {
      const std::string value = type == "url"     ? "https://evil" + std::string(h.bytes) + ".com/x"
                                : type == "email" ? "a@evil" + std::string(h.bytes) + ".com"
                                                  : "evil" + std::string(h.bytes) + ".com";
      EXPECT_EQ(indicator_refusal(type, value), h.reason) << type << " " << value;
    }
  }
  EXPECT_EQ(indicator_refusal("other", "a note with blanks"), std::nullopt);
}

TEST(IndicatorCheck, ALinkEndsAtItsFirstRefusedCharacter) {
  EXPECT_EQ(first_refused_character("http://a.example/b"), 18u);
  EXPECT_EQ(first_refused_character("http://a.example/b\xE2\x80\xAC"), 18u);
  EXPECT_EQ(first_refused_character("http://a.example/\xC3\xA9\xC2\x9B"), 19u);
  EXPECT_EQ(first_refused_character("http://a.example/b\xE2\x80\x8B"
                                    "c"),
            18u);
  EXPECT_EQ(first_refused_character("http://a\xFF"), 8u);
}

TEST(IndicatorCheck, TheSkipLineIsConsoleSafeAndShort) {
  EXPECT_EQ(refused_indicator_line("domain", "evil\x1b]0;x\x07.com", "control character"),
            "skipped domain value evil\xEF\xBF\xBD]0;x\xEF\xBF\xBD.com: control character");
  EXPECT_EQ(refused_indicator_line("domain", std::string(300, 'a'), "longer than 253 bytes"),
            "skipped domain value " + std::string(80, 'a') + "...: longer than 253 bytes");
}

}  // namespace
}  // namespace zelvo::extract
