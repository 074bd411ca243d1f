/*
 * Table test of summarize_advisory_page. Each case gives a page's text and the summary it must
 * yield. The cases cover where the body starts (after a release line, else after the first line),
 * which lines end the body or are skipped, and how sentence ends are counted and cut. They also
 * cover when the trimmed whole text comes back.
 */
#include "summarize/advisory_summary.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cleaner_test_text.hpp"
#include "summarize/summary_settings.hpp"

namespace zelvo::summarize {
namespace {

using Case = test::TextCase;

TEST(SummarizeAdvisoryPage, Cases) {
  // The about-block stop line is built from the configured agency short name, so this case follows
  // that setting.
  const std::string about = "About " + std::string(settings::kGovernmentAgencyShortName);
  // In the release-line case the first paragraph brings two sentence ends and the second raises
  // the count to five, past three, so the third paragraph is left out. In the U.S. case 'U.S.' and
  // '3.5' count no end but 'e.g.' counts one, so ends fall after today, e.g., VPNs, patched, not
  // and told; that sixth end cuts off 'One more.'.
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"from the release line, paragraphs until more than three sentence ends",
       "Agency Warns of Loader\nRelease Date: May 1, 2024\nAlerts and Advisories\nShare to X\n"
       "The agency warned banks. A loader spread.\n\nPatch now. Check logs. Rotate keys.\n\n"
       "A third paragraph.",
       "The agency warned banks. A loader spread. Patch now. Check logs. Rotate keys."},
      {"without a release line the first line is passed over",
       "First line. Not in it.\nThe agency warned banks.", "The agency warned banks."},
      {"a Washington date line starts the body",
       "Title\nReleased\n\nWASHINGTON – The agency and partners\nwarned banks today.\n",
       "WASHINGTON – The agency and partners warned banks today."},
      {"key recommendations end the body, the open paragraph still counts",
       "Released\nThe agency warned banks.\nKEY RECOMMENDATIONS\nPatch now.",
       "The agency warned banks."},
      {"the about block, privacy notices and tags end the body",
       "Released\nOne.\n\n" + about + " the agency\nTwo.", "One."},
      {"a Markdown about heading ends the body", "Released\nOne.\n### " + about + "\nTwo.", "One."},
      {"notification and tags lines", "Released\nOne.\nEmail notification settings\nTwo.", "One."},
      {"tags alone", "Released\nOne.\n\nTags\nTwo.", "One."},
      {"read-guidance lines are skipped", "Released\nOne.\nRead guidance here.\nTwo.", "One. Two."},
      {"U.S. and decimals are no sentence ends, e.g. is one",
       "Released\nThe U.S. agency rated it 3.5 today. Banks use e.g. VPNs. They patched. "
       "Others did not. All were told. One more.",
       "The U.S. agency rated it 3.5 today. Banks use e.g. VPNs. They patched. Others did not. "
       "All were told."},
      {"cut after the sixth sentence end",
       "Released\nOne. Two! Three? Four. Five. Six. Seven. Eight.",
       "One. Two! Three? Four. Five. Six."},
      {"a line of blanks is no paragraph break",
       "Released\nOne two.\n   \nThree four.\n\nFive. Six. Seven.",
       "One two.     Three four. Five. Six. Seven."},
      {"release line last: the whole text", "  Title\nReleased  ", "Title\nReleased"},
      {"a stop line right after the release line: the whole text",
       "Title\nReleased\nTags\nMore text.", "Title\nReleased\nTags\nMore text."},
  };
  // A failing row is reported by its case name.
  for (const Case& c : cases) {
    EXPECT_EQ(summarize_advisory_page(c.text), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace zelvo::summarize
