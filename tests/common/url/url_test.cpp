// The URL parser on the inputs indicator extraction and page fetching meet:
// hosts of refanged links, number forms of IPv4 hosts, IDNA, relative links,
// bad UTF-8 and hostile input.

#include "common/url/url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace zelvo {
namespace {

struct HostCase {
  const char* input;
  const char* host;
  HostKind kind;
  const char* pathname;
};

TEST(Url, HostKindAndPathOfAbsoluteUrls) {
  const std::vector<HostCase> cases = {
      // Refanged links keep their path as written; the host is lower-cased.
      {"https://Evil.Example.COM/Payload.EXE", "evil.example.com", HostKind::Domain,
       "/Payload.EXE"},
      {"http://evil.com?q=1", "evil.com", HostKind::Domain, "/"},
      // A trailing dot stays part of the domain.
      {"http://example.com./x", "example.com.", HostKind::Domain, "/x"},
      {"http://a..b/", "a..b", HostKind::Domain, "/"},
      {"http://-evil-.com/", "-evil-.com", HostKind::Domain, "/"},
      {"http://%65xample.com/", "example.com", HostKind::Domain, "/"},
      // IPv4 hosts in every number form, with or without a trailing dot.
      {"http://192.168.0.1./", "192.168.0.1", HostKind::IPv4, "/"},
      {"http://0x7f.1/", "127.0.0.1", HostKind::IPv4, "/"},
      {"http://3232235777/a", "192.168.1.1", HostKind::IPv4, "/a"},
      {"http://0300.0250.0.01/", "192.168.0.1", HostKind::IPv4, "/"},
      {"http://\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x97.0.0.1/", "127.0.0.1", HostKind::IPv4, "/"},
      {"https://[2001:DB8:0:0:0::1]:8443/x", "[2001:db8::1]", HostKind::IPv6, "/x"},
      {"http://[::ffff:192.0.2.1]/", "[::ffff:c000:201]", HostKind::IPv6, "/"},
      // Internationalised names become punycode; full-width forms map to ASCII.
      {"https://m\xC3\xBCnchen.de/", "xn--mnchen-3ya.de", HostKind::Domain, "/"},
      {"https://xn--MNCHEN-3ya.de/", "xn--mnchen-3ya.de", HostKind::Domain, "/"},
      {"https://example\xE3\x80\x82"
       "com/",
       "example.com", HostKind::Domain, "/"},
      // Non-special URLs keep opaque hosts; file URLs may have an empty one.
      {"sc://Host%20Name/x", "Host%20Name", HostKind::Opaque, "/x"},
      {"file:///etc/hosts", "", HostKind::Empty, "/etc/hosts"},
      {"file://localhost/C|/x", "", HostKind::Empty, "/C:/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto url = Url::parse(c.input);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->host(), c.host);
    EXPECT_EQ(url->host_kind(), c.kind);
    EXPECT_EQ(url->pathname(), c.pathname);
    EXPECT_EQ(url->domain().has_value(), c.kind == HostKind::Domain);
  }
}

TEST(Url, RejectsWhatIsNotAUrl) {
  for (const char* input :
       {"", "http://", "https://", "http://[::1/x",  // unclosed IPv6 bracket
        "hxxp://evil[.]com/a",                       // still defanged
        "http://exa mple.com/", "http://ex%2Fample.com/", "http://1.2.3.4.5/", "http://1.2.3.09/",
        "http://256.0.0.1/", "http://4294967296/", "http://xn--a.com/", "http://example.com:65536/",
        "http://example.com:8o/", "http://user@/x", "http://\xC2\xAD/", "example.com/no-scheme",
        "//example.com/path"}) {
    EXPECT_FALSE(Url::parse(input)) << input;
  }
}

TEST(Url, PartsAndSerialisation) {
  const auto url =
      Url::parse("  HTTPS://us\ter:p%40ss@Example.com:0443/a/./b/../c d?q=1 2&x='y'#frag ment\n");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), "https://user:p%40ss@example.com/a/c%20d?q=1%202&x=%27y%27#frag%20ment");
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->protocol(), "https:");
  EXPECT_TRUE(url->is_special());
  EXPECT_EQ(url->username(), "user");
  EXPECT_EQ(url->password(), "p%40ss");
  EXPECT_EQ(url->port(), std::nullopt);
  EXPECT_EQ(url->port_text(), "");
  EXPECT_EQ(url->host_and_port(), "example.com");
  EXPECT_EQ(url->query(), "q=1%202&x=%27y%27");
  EXPECT_EQ(url->search(), "?q=1%202&x=%27y%27");
  EXPECT_EQ(url->fragment(), "frag%20ment");
  EXPECT_EQ(url->hash(), "#frag%20ment");
  EXPECT_EQ(url->origin(), "https://example.com");

  const auto ported = Url::parse("ws://h:8080?#");
  ASSERT_TRUE(ported);
  EXPECT_EQ(ported->port(), 8080);
  EXPECT_EQ(ported->host_and_port(), "h:8080");
  EXPECT_EQ(ported->query(), "");  // present but empty
  EXPECT_EQ(ported->search(), "");
  EXPECT_EQ(ported->fragment(), "");
  EXPECT_EQ(ported->origin(), "ws://h:8080");

  const auto mail = Url::parse("mailto:someone@example.com");
  ASSERT_TRUE(mail);
  EXPECT_FALSE(mail->host());
  EXPECT_FALSE(mail->host_kind());
  EXPECT_EQ(mail->hostname(), "");
  EXPECT_TRUE(mail->has_opaque_path());
  EXPECT_EQ(mail->pathname(), "someone@example.com");
  EXPECT_EQ(mail->origin(), "null");

  EXPECT_EQ(Url::parse("blob:https://example.com:443/uuid")->origin(), "https://example.com");
}

TEST(Url, ResolvesReferencesAgainstABase) {
  const auto base = Url::parse("https://example.com/a/b/c?x#y");
  ASSERT_TRUE(base);
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"d", "https://example.com/a/b/d"},         {"../d", "https://example.com/a/d"},
      {"../../../../d", "https://example.com/d"}, {"/%2e%2E/x", "https://example.com/x"},
      {"//other.org/p", "https://other.org/p"},   {"\\\\other.org\\p", "https://other.org/p"},
      {"?q", "https://example.com/a/b/c?q"},      {"#f", "https://example.com/a/b/c?x#f"},
      {"", "https://example.com/a/b/c?x"},        {"http:d", "http://d/"},
      {"https:d", "https://example.com/a/b/d"},   {"mailto:x", "mailto:x"},
  };
  for (const auto& [input, href] : cases) {
    const auto url = Url::parse(input, &*base);
    ASSERT_TRUE(url) << input;
    EXPECT_EQ(url->href(), href) << input;
  }
}

TEST(Url, BadUtf8IsReadAsReplacementCharacters) {
  // In the path the replacement character is percent-encoded; in a host it is
  // not allowed at all.
  EXPECT_EQ(Url::parse("http://example.com/\xFF")->pathname(), "/%EF%BF%BD");
  EXPECT_EQ(Url::parse("http://example.com/\xE2\x82?\xC0")->href(),
            "http://example.com/%EF%BF%BD?%EF%BF%BD");
  EXPECT_FALSE(Url::parse("http://exa\xFFmple.com/"));
  EXPECT_FALSE(Url::parse("http://%FF.com/"));
  EXPECT_EQ(Url::parse("sc://h\xF4\x90\x80\x80/")->host(), "h%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD");
}

// Random mixtures of the characters that steer the parser never crash it,
// and whatever parses gives a serialisation that parses to itself.
TEST(Url, RandomInputNeverCrashesAndSerialisationsAreStable) {
  const std::string alphabet = "/\\:@?#[].%2eE0xX9aZ|: \t-\xC3\xBC\xFF\x80";
  const std::vector<std::string> starts = {"http://", "file:", "sc:", "https:", "", "//", "blob:"};
  const auto base = Url::parse("https://user@base.example/dir/file?q#f");
  std::mt19937 random(20240601);
  for (int round = 0; round < 20000; ++round) {
    std::string input = starts[random() % starts.size()];
    const std::size_t length = random() % 24;
    for (std::size_t i = 0; i < length; ++i) input.push_back(alphabet[random() % alphabet.size()]);
    for (const Url* b : {static_cast<const Url*>(nullptr), &*base}) {
      const auto url = Url::parse(input, b);
      if (!url) continue;
      const auto again = Url::parse(url->href());
      ASSERT_TRUE(again) << input << " -> " << url->href();
      EXPECT_EQ(again->href(), url->href()) << input;
      (void)url->origin();
    }
  }
}

// An IPv6 address read alone gives what a URL with it as its host gives,
// for addresses, near-addresses and random texts of their characters.
TEST(Url, AnIpv6AddressAloneReadsAsTheHostOfAUrl) {
  const auto as_host = [](const std::string& address) -> std::optional<std::string> {
    const auto url = Url::parse("http://[" + address + "]/");
    if (!url || url->host_kind() != HostKind::IPv6) return std::nullopt;
    const std::string host(*url->host());
    return host.substr(1, host.size() - 2);
  };
  std::vector<std::string> inputs = {"2001:DB8:0:0:0::1",
                                     "::",
                                     "::1",
                                     "1::",
                                     "0:0:0:0:0:0:0:0",
                                     "::FFFF:1.2.3.4",
                                     "1:2:3:4:5:6:1.2.3.4",
                                     "1:0:0:2:0:0:0:3",
                                     "1:2:3:4:5:6:7:8:9",
                                     ":::",
                                     "1::2::3",
                                     "::1.2.3",
                                     "",
                                     "12345::",
                                     "1:2:3:4:5:6:7::",
                                     "::0.0.0.256"};
  const std::string alphabet = "0123456789abcdefABCDEF::::..";
  std::mt19937 random(20261216);
  for (int round = 0; round < 50000; ++round) {
    std::string input;
    const std::size_t length = random() % 40;
    for (std::size_t i = 0; i < length; ++i) input.push_back(alphabet[random() % alphabet.size()]);
    inputs.push_back(std::move(input));
  }
  std::size_t addresses = 0;
  for (const std::string& input : inputs) {
    const std::optional<std::string> alone = ipv6_address_text(input);
    ASSERT_EQ(alone, as_host(input)) << input;
    addresses += alone.has_value();
  }
  EXPECT_GT(addresses, 100u);  // the random texts reach addresses, not only refusals
  EXPECT_EQ(ipv6_address_text("2001:DB8:0:0:0::1"), "2001:db8::1");
}

TEST(Url, LongInputsParse) {
  const std::string long_path = "https://example.com/" + std::string(1 << 20, 'a');
  EXPECT_EQ(Url::parse(long_path)->pathname().size(), (1u << 20) + 1);
  const std::string many_dots = "https://example.com" + std::string(100000, '/') + "..";
  EXPECT_EQ(Url::parse(many_dots)->pathname().size(), 99999u);
  EXPECT_TRUE(Url::parse("http://" + std::string(100000, 'a') + ".com/"));
  EXPECT_TRUE(Url::parse("http://" + std::string(500, 'a') + "\xC3\xBC.com/"));
  // ICU refuses to punycode labels of 1000 characters and more, which keeps
  // the quadratic encoder away from hostile hosts.
  EXPECT_FALSE(Url::parse("http://" + std::string(100000, 'a') + "\xC3\xBC.com/"));
}

}  // namespace
}  // namespace zelvo
