// Opening addresses: what is handed to the browser, and blank texts.
#include "desktop/jobs/open_url.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zelvo::desktop {
namespace {

// Each case pairs the typed text with the exact address expected to be opened.
struct UrlCase {
  const char* text;
  const char* opened;
};

class UrlToOpen : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlToOpen, TrimsAddsAnHttpsSchemeAndEncodesSpacesOnly) {
  EXPECT_EQ(url_to_open(GetParam().text), GetParam().opened);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, UrlToOpen,
    ::testing::Values(UrlCase{"  example.com/a b  ", "https://example.com/a%20b"},
                      UrlCase{"http://example.com/x?q=1&r=ä", "http://example.com/x?q=1&r=ä"},
                      UrlCase{"https://example.com/", "https://example.com/"},
                      UrlCase{"HTTPS://example.com/", "https://HTTPS://example.com/"},
                      UrlCase{"\t\n", ""}));

// open_url prepares the text as url_to_open does, then calls the opener once with the result.
TEST(OpenUrl, HandsThePreparedAddressToTheOpener) {
  std::vector<std::string> opened;
  open_url(" www.example.org/report 1 ",
           [&](const std::string& address) { opened.push_back(address); });
  EXPECT_EQ(opened, std::vector<std::string>{"https://www.example.org/report%201"});
}

TEST(OpenUrl, ABlankTextOpensNothing) {
  bool called = false;
  // Blank text throws runtime_error with the message "empty URL" before the opener is reached, so
  // called stays false.
  try {
    open_url("   ", [&](const std::string&) { called = true; });
    FAIL() << "a blank text must fail";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "empty URL");
  }
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace zelvo::desktop
