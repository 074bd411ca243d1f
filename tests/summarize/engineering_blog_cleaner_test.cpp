/*
 * Tests clean_engineering_blog_text. It drops everything through the first line equal to the
 * title, then the date and author lines after it. It returns the remaining lines with blank lines
 * removed, or an empty string when nothing follows the head.
 */
#include "summarize/engineering_blog_cleaner.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvo::summarize {
namespace {

// Matched only against a trimmed line with the same letter case: the menu case pads it with
// spaces, and the capitals case is not matched.
const std::string kTitle = "How we cut cold starts";

struct Case {
  std::string name;
  std::string text;
  std::string title;
  std::string expected;
};

TEST(CleanEngineeringBlogText, Cases) {
  const std::string body = "We measured every start.\nThen we fixed them.\n\nIt worked.";
  // The body as expected back: the same lines without the blank one.
  const std::string flat_body = "We measured every start.\nThen we fixed them.\nIt worked.";
  // A blank title starts the body search at the first line. A dash-separated date is dropped but
  // one written with slashes begins the body. Author lines allow at most four names, an optional
  // 'By ' prefix and a comma between authors; an apostrophe disqualifies a line. The capitalised
  // one-word 'Background' is taken as an author and lost.
  const std::vector<Case> cases = {
      {"empty", "", kTitle, ""},
      {"blank lines only", " \n\t\n", kTitle, ""},
      {"menu, title, date, author, body",
       "Blog Home Products\n  " + kTitle + "  \n2024-05-01\nBy Jane Doe\n\n" + body, kTitle,
       flat_body},
      {"after the first line equal to the title",
       kTitle + "\n2024-05-01\nIntro line.\n" + kTitle + "\nLast line.", kTitle,
       "Intro line.\n" + kTitle + "\nLast line."},
      {"a title in other letter case is not found",
       "HOW WE CUT COLD STARTS\nWe measured every start.", kTitle,
       "HOW WE CUT COLD STARTS\nWe measured every start."},
      {"a blank title starts at the first line, whose date and authors go",
       "\n\n2024-05-01\nJane Doe\nJohn Roe-Smith\n\n" + body, "  ", flat_body},
      {"a date with slashes starts the body", kTitle + "\n2024/05/01\n" + body, kTitle,
       "2024/05/01\n" + flat_body},
      {"five names or a comma are no author line",
       kTitle + "\nJane Ann Mary Lou Doe\n" + body + "\n" + kTitle + "x", kTitle,
       "Jane Ann Mary Lou Doe\n" + flat_body + "\n" + kTitle + "x"},
      {"two authors joined by a comma", kTitle + "\nJane Doe, John Roe\n" + body, kTitle,
       "Jane Doe, John Roe\n" + flat_body},
      {"an apostrophe makes no author line", kTitle + "\nBy Jane O'Neil\n" + body, kTitle,
       "By Jane O'Neil\n" + flat_body},
      {"only 'By ' with one space is dropped", kTitle + "\nby Jane Doe\n" + body, kTitle,
       "by Jane Doe\n" + flat_body},
      {"a capitalised one-word heading reads as an author line",
       kTitle + "\nBackground\nWe measured every start.", kTitle, "We measured every start."},
      {"nothing after the head", kTitle + "\n2024-05-01\nJane Doe\n\n", kTitle, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clean_engineering_blog_text(c.text, c.title), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace zelvo::summarize
