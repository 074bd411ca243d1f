// Runs the URL Standard's shared conformance data (tests/data/whatwg-url)
// through the parser: every case must fail or succeed as the data says, and
// every part of a parsed URL must match.

#include <gtest/gtest.h>

#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/url/url.hpp"
#include "support/test_data.hpp"

namespace zelvo {
namespace {

using nlohmann::json;

json load_cases() { return json::parse(testing::read_test_data("whatwg-url/urltestdata.json")); }

std::optional<Url> parse_case(const json& test) {
  if (test["base"].is_null()) return Url::parse(test["input"].get<std::string>());
  const auto base = Url::parse(test["base"].get<std::string>());
  if (!base) return std::nullopt;
  return Url::parse(test["input"].get<std::string>(), &*base);
}

// The first part of `url` that differs from the expectation, or "".
std::string first_difference(const Url& url, const json& test) {
  const std::vector<std::pair<const char*, std::string>> parts = {
      {"href", url.href()},
      {"protocol", std::string(url.protocol())},
      {"username", std::string(url.username())},
      {"password", std::string(url.password())},
      {"host", std::string(url.host_and_port())},
      {"hostname", std::string(url.hostname())},
      {"port", std::string(url.port_text())},
      {"pathname", std::string(url.pathname())},
      {"search", std::string(url.search())},
      {"hash", std::string(url.hash())},
  };
  for (const auto& [name, actual] : parts) {
    const auto expected = test[name].get<std::string>();
    if (actual != expected)
      return std::string(name) + " is \"" + actual + "\", not \"" + expected + "\"";
  }
  if (test.contains("origin") && url.origin() != test["origin"].get<std::string>()) {
    return "origin is \"" + url.origin() + "\"";
  }
  return {};
}

std::string describe(const json& test) {
  std::string text = "input " + test["input"].dump();
  if (!test["base"].is_null()) text += " base " + test["base"].dump();
  return text;
}

TEST(UrlConformance, EveryCaseOfTheStandardsDataPasses) {
  const json cases = load_cases();
  int total = 0;
  std::vector<std::string> failures;
  for (const json& test : cases) {
    if (!test.is_object()) continue;  // comments
    ++total;
    const auto url = parse_case(test);
    const bool expect_failure = test.value("failure", false);
    std::string problem;
    if (expect_failure && url) {
      problem = "parsed as " + url->href() + " but should fail";
    } else if (!expect_failure && !url) {
      problem = "failed but should parse to " + test["href"].get<std::string>();
    } else if (url) {
      problem = first_difference(*url, test);
    }
    if (!problem.empty()) failures.push_back(describe(test) + ": " + problem);
  }
  std::cout << "WHATWG URL conformance: " << total - int(failures.size()) << " of " << total
            << " cases pass\n";
  for (const auto& failure : failures) std::cout << "  FAIL " << failure << "\n";
  EXPECT_GT(total, 800);
  EXPECT_TRUE(failures.empty()) << failures.size() << " cases fail";
}

// Parsing a serialisation gives the same serialisation back.
TEST(UrlConformance, SerialisationsParseToThemselves) {
  for (const json& test : load_cases()) {
    if (!test.is_object() || test.value("failure", false)) continue;
    const auto url = parse_case(test);
    if (!url) continue;  // reported by the test above
    const auto again = Url::parse(url->href());
    ASSERT_TRUE(again) << url->href();
    EXPECT_EQ(again->href(), url->href());
  }
}

}  // namespace
}  // namespace zelvo
