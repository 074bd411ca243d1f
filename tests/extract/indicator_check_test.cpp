// The one value check of indicators: hostile values of every type are refused
// with their reason, values of the right shape pass.

#include "extract/indicator_check.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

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
      {"domain", "evil\xC2\x9B" "31m.com", "control character"},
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
      // Types without a shape of their own take any text.
      {"email", "not quite@an address", std::nullopt},
      {"other", "=cmd|' /c calc'!a0", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(indicator_refusal(c.type, c.value), c.refusal)
        << c.type << " " << c.value.substr(0, 60);
  }
}

TEST(IndicatorCheck, TheSkipLineIsConsoleSafeAndShort) {
  EXPECT_EQ(refused_indicator_line("domain", "evil\x1b]0;x\x07.com", "control character"),
            "skipped domain value evil\xEF\xBF\xBD]0;x\xEF\xBF\xBD.com: control character");
  EXPECT_EQ(refused_indicator_line("domain", std::string(300, 'a'), "longer than 253 bytes"),
            "skipped domain value " + std::string(80, 'a') + "...: longer than 253 bytes");
}

}  // namespace
}  // namespace zelvo::extract
