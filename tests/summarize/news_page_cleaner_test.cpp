/*
 * Checks clean_news_page against named cases, each compared whole. The page is cut at the earliest
 * tail marker written in its exact letter case. Lines are trimmed, carriage returns and blank
 * lines are dropped, and the lines left are joined by single line feeds. A By line, in any ASCII
 * case, names the author, whose lines and repeats then go, though a longer line that only mentions
 * the author stays. Capitalised lines of up to four words, three-word lines without a capital,
 * share links and adjacent duplicates also go, while a duplicate further on stays.
 */
#include "summarize/news_page_cleaner.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cleaner_test_text.hpp"

namespace zelvo::summarize {
namespace {

using Case = test::TextCase;

TEST(CleanNewsPage, Cases) {
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"related stories cut the page",
       "Attackers hit four banks.\nRelated Stories\nOther news here.", "Attackers hit four banks."},
      {"the earliest tail marker cuts",
       "Attackers hit four banks.\nTop Stories first seen\nMore Like This",
       "Attackers hit four banks."},
      {"tail markers in other letter case stay",
       "Attackers hit four banks.\nsee the related stories below",
       "Attackers hit four banks.\n"
       "see the related stories below"},
      {"author after a By line, and its repeats",
       "By\n\nJane Q. Public\nJane Q. Public Jane Q. Public\n"
       "The report was written by Jane Q. Public last week.",
       "The report was written by Jane Q. Public last week."},
      {"author compared without ASCII case", "by\nJANE DOE\njane doe\nThe loader returned in May.",
       "The loader returned in May."},
      {"one mention of the author in a long line stays", "BY\nJane Doe\nJane Doe wrote this story.",
       "Jane Doe wrote this story."},
      {"capitalised names and headings go", "Threat Intelligence\nJohn Smith\nCISA Advisory Notes",
       "CISA Advisory Notes"},
      {"up to four capitalised words go, five stay", "One Two Three Four\nOne Two Three Four Five",
       "One Two Three Four Five"},
      {"three words without a capital go", "read the story\nread The story\nnéo ça été",
       "read The story"},
      {"share lines", "LinkedIn\nFacebook\n  Copy Link  \nThe group used two loaders.",
       "The group used two loaders."},
      {"adjacent repeats come out once",
       "Line A has four words.\nLine A has four words.\n\nOther line is here now.\n"
       "Line A has four words.",
       "Line A has four words.\nOther line is here now.\nLine A has four words."},
      {"lines trimmed, carriage returns dropped",
       "  The actor is back again.  \r\n\r\n\tPatch the VPN now.\r\n",
       "The actor is back again.\nPatch the VPN now."},
  };
  // The case name streamed after the check tells which row failed.
  for (const Case& c : cases) {
    EXPECT_EQ(clean_news_page(c.text), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace zelvo::summarize
