// The source columns of items stored under their own address.
#include "ingest/store/page_source.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zelvo::ingest {
namespace {

// Each case feeds the same URL to both functions with the fallback "Fallback", so one table checks
// the source label and the site root side by side.
TEST(PageSource, GivenLabelElseHostElseFallback) {
  struct Case {
    std::optional<std::string> given;
    const char* url;
    const char* source;
    const char* site_root;
  };
  // A given label wins even when empty. Otherwise the host is lowercased, with port, credentials,
  // path, query and fragment dropped, and IPv6 brackets kept. A URL with no host yields the
  // fallback, and its root becomes scheme plus "://Fallback/". Text that is no URL keeps itself as
  // its site root.
  const std::vector<Case> cases = {
      {std::nullopt, "https://WWW.Example.org:8443/a/b.html?q=1#f", "www.example.org",
       "https://www.example.org/"},
      {std::string("Analyst"), "https://example.org/x", "Analyst", "https://example.org/"},
      {std::string(""), "https://example.org/x", "", "https://example.org/"},
      {std::nullopt, "http://user:pw@192.0.2.1:8080/r.pdf", "192.0.2.1", "http://192.0.2.1/"},
      {std::nullopt, "http://[::1]:8080/", "[::1]", "http://[::1]/"},
      {std::nullopt, "file:///tmp/page.html", "Fallback", "file://Fallback/"},
      {std::nullopt, "mailto:someone@example.org", "Fallback", "mailto://Fallback/"},
      {std::nullopt, "not a url", "Fallback", "not a url"},
  };
  for (const auto& c : cases) {
    // Streaming the URL into each expectation names the failing case, since the table rows carry
    // no names of their own.
    EXPECT_EQ(page_source(c.given, c.url, "Fallback"), c.source) << c.url;
    EXPECT_EQ(site_root_url(c.url, "Fallback"), c.site_root) << c.url;
  }
}

}  // namespace
}  // namespace zelvo::ingest
