/*
 * Checks normalize_text_key: full Unicode lower-casing, each whitespace run (no-break space
 * included) made one space, and outer spaces trimmed.
 */
#include "summarize/text_key.hpp"

#include <gtest/gtest.h>

namespace zelvo::summarize {
namespace {

TEST(NormalizeTextKey, FoldsCaseAndSpacing) {
  EXPECT_EQ(normalize_text_key("  Hello\u00A0  WORLD\n\tİx  "), "hello world i\u0307x");
  EXPECT_EQ(normalize_text_key("same"), normalize_text_key(" SAME "));
  EXPECT_EQ(normalize_text_key(""), "");
}

}  // namespace
}  // namespace zelvo::summarize
