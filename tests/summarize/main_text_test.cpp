#include "summarize/main_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/test_data.hpp"

namespace zelvo::summarize {
namespace {

std::string read_fixture(const std::string& name) {
  return testing::read_test_data("main_text/" + name);
}

// Each page NAME.html comes with the main text expected of it in NAME.txt.
TEST(HtmlToMainText, FixturePages) {
  const char* const pages[] = {
      "root_order", "role_main",         "content_class",  "blocks",    "line_filters",
      "all_short",  "start_and_repeats", "repeated_title", "no_blocks", "code_blocks",
  };
  for (const std::string page : pages) {
    EXPECT_EQ(html_to_main_text(read_fixture(page + ".html")), read_fixture(page + ".txt")) << page;
  }
}

TEST(HtmlToMainText, EmptyAndTextlessInputGiveNothing) {
  EXPECT_EQ(html_to_main_text(""), "");
  EXPECT_EQ(html_to_main_text("<p>\n\n</p><div>&nbsp;</div>"), "");
  EXPECT_EQ(html_to_main_text("\xff\xfe<p>\xc3</p>"), "");
}

TEST(HtmlToMainText, HostileNestingComesBackOnce) {
  std::string page;
  for (int i = 0; i < 50000; ++i) page += "<div>";
  page += "Deeply nested text that is long enough to be kept as one block.";
  EXPECT_EQ(html_to_main_text(page),
            "Deeply nested text that is long enough to be kept as one block.");
}

}  // namespace
}  // namespace zelvo::summarize
