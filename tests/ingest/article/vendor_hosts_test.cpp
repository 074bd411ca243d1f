/*
 * Tests the two vendor host checks. is_vendor_blog_host is a plain suffix test on the parsed
 * domain: a look-alike prefix passes, and a mailto link with no host fails.
 * is_vendor_research_host accepts the research host and its subdomains only, and treats an empty
 * or missing host as false.
 */
#include "ingest/article/vendor_hosts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvo::ingest {
namespace {

TEST(VendorHosts, BlogHostIsAPlainSuffixTest) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://paloaltonetworks.com/blog", true},
      {"https://www.paloaltonetworks.com/blog", true},
      {"https://unit42.paloaltonetworks.com/x/", true},
      {"https://notpaloaltonetworks.com/", true},
      {"https://paloaltonetworks.com.evil.example/", false},
      {"https://PaloAltoNetworks.COM/", true},  // the parser lower-cases domains
      {"mailto:someone@paloaltonetworks.com", false},
  };
  for (const auto& [text, expected] : cases) {
    const auto url = Url::parse(text);
    ASSERT_TRUE(url) << text;
    EXPECT_EQ(is_vendor_blog_host(*url), expected) << text;
  }
}

TEST(VendorHosts, ResearchHostAndItsSubdomainsOnly) {
  const std::vector<std::pair<std::optional<std::string_view>, bool>> cases = {
      {"unit42.paloaltonetworks.com", true},
      {"www.unit42.paloaltonetworks.com", true},
      {"xunit42.paloaltonetworks.com", false},
      {"www.paloaltonetworks.com", false},
      {"paloaltonetworks.com", false},
      {"", false},
      {std::nullopt, false},
  };
  for (const auto& [host, expected] : cases) {
    EXPECT_EQ(is_vendor_research_host(host), expected) << host.value_or("<none>");
  }
  // The second argument replaces the research domain that is checked.
  EXPECT_TRUE(is_vendor_research_host("a.research.test", "research.test"));
}

}  // namespace
}  // namespace zelvo::ingest
