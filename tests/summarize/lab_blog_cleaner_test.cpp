/*
 * Tests clean_lab_blog_text. It drops furniture lines and short headings, then picks one
 * paragraph: a dated one before any other, else the one with most letters, the last on a tie. A
 * leading date is stripped and blank runs collapse. Without any paragraph the text comes back with
 * blanks collapsed.
 */
#include "summarize/lab_blog_cleaner.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cleaner_test_text.hpp"

namespace zelvo::summarize {
namespace {

using Case = test::TextCase;

// In the headings case 'Related posts' is dropped, and the lines on either side join with one
// space into one paragraph.
TEST(CleanLabBlogText, Cases) {
  // A dated paragraph starts with an abbreviated month, with or without a full stop, either first
  // or after 'On'; a spelled-out 'March 5, 2024' does not count. A leading '5 March 2024' is still
  // stripped, and so is 'minute read' after one.
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"furniture lines go in any letter case; a label's colon needs no letter after it",
       "Posted on Mar 1\nTAGS: apt, loader\nsubscribe to our feed\nAuthor: J. Doe\n"
       "The campaign used four new implants and two loaders.",
       "The campaign used four new implants and two loaders."},
      {"short headings go without ending the paragraph",
       "Intro line holds quite a few letters.\nRelated posts\nFour short words here",
       "Intro line holds quite a few letters. Four short words here"},
      {"a dated paragraph wins over a longer one",
       "Mar 5, 2024 The group returned.\n\n"
       "A much longer paragraph with many many more letters than the first one has.",
       "Mar 5, 2024 The group returned."},
      {"dated paragraph after on, month with a full stop",
       "Long paragraph with plenty of letters in it to win.\n\nOn Sept. 12 2023 they struck.",
       "On Sept. 12 2023 they struck."},
      {"a month written out is no dated paragraph",
       "March 5, 2024 The group returned.\n\n"
       "A much longer paragraph with many many more letters than the first one has.",
       "A much longer paragraph with many many more letters than the first one has."},
      {"equal letter counts: the last wins", "Abc def ghi jkl.\n\nXyz uvw rst opq.",
       "Xyz uvw rst opq."},
      {"a leading day-month-year goes", "5 March 2024 The actors struck again on 6 March 2024.",
       "The actors struck again on 6 March 2024."},
      {"with minute read", "3 Jan 2024 minute read\nThe actors struck again.",
       "The actors struck again."},
      {"a date further inside stays", "The actors struck again on\n12 Feb 2024 at noon.",
       "The actors struck again on 12 Feb 2024 at noon."},
      {"blank runs collapse inside lines", "The  actors\t\tstruck\u00a0again.",
       "The actors struck again."},
      {"no paragraph: the whole text, blank runs collapsed", "Tags:  apt\t\tloader\n\nSubscribe",
       "Tags: apt loader\n\nSubscribe"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clean_lab_blog_text(c.text), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace zelvo::summarize
