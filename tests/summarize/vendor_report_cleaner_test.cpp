/*
 * Checks clean_vendor_report_html, which turns a vendor report's HTML into plain-text paragraphs
 * joined by blank lines. Scripts, styles, comments and tags go, and lower-case block tags split
 * paragraphs. Label, script-like and repeated lines are dropped. The extract starts at the first
 * paragraph that can open a report, and paragraphs are appended under a size limit. report_prose
 * builds openers of exact sizes to probe that limit.
 */
#include "summarize/vendor_report_cleaner.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cleaner_test_text.hpp"
#include "summarize/summary_settings.hpp"

namespace zelvo::summarize {
namespace {

using test::html_paragraph;

// A paragraph of exactly `bytes` bytes (at least 80) that can open a report;
// `region` tells paragraphs of equal size apart.
std::string report_prose(std::size_t bytes, char region) {
  std::string text = "The malware reached many hosts across region ";
  text += region;
  while (text.size() + 5 <= bytes - 1) text += " hops";
  // Whole " hops" words are added while they fit, then 's' padding brings the text to bytes − 1,
  // so the closing full stop makes the size exact.
  text.append(bytes - 1 - text.size(), 's');
  return text + ".";
}

const std::string kOpening =
    "The malware was observed spreading across many hosts in the finance sector this spring.";

using Case = test::TextCase;

TEST(CleanVendorReportHtml, Cases) {
  // A window.NREUM line takes its paragraph's earlier text with it. A createElement line drops
  // only itself and splits its paragraph in two.
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"only scripts, styles and markup",
       "<script>var a = '<p>x</p>';</script><style>p{}</style><!-- c --><div class=\"x\"></div>",
       ""},
      {"labels, script words, year reports, headings and bars go",
       html_paragraph("Affected Platforms: Microsoft Windows") +
           html_paragraph("Researchers used Google to find it.") +
           html_paragraph("The GTAG code is here.") +
           html_paragraph("The 2024 annual report is out now.") +
           html_paragraph("Report for 2023 says a lot.") +
           html_paragraph("The attack hit | many hosts in 2019.") +
           html_paragraph("The attack hit | many hosts in 1999.") +
           html_paragraph("Technical Analysis") + html_paragraph("Technical Analysis.") +
           html_paragraph("Severity: high for all users.") +
           html_paragraph("See the Threat Landscape Report soon."),
       "The attack hit | many hosts in 1999.\n\nTechnical Analysis."},
      {"an NREUM line splits its paragraph, lower case does not",
       "<p>The malware spread\nwindow.NREUM={};\nto every host on the network.</p>"
       "<p>The malware spread\nnreum is a word\nto every host.</p>",
       "to every host on the network.\n\nThe malware spread nreum is a word to every host."},
      {"page-targeting and table-style lines are junk",
       "<p>Defenders were warned.\ndocument.createElement(\"script\")\nThey patched.</p>"
       "<p>x " +
           std::string(settings::kSecurityVendorDesignPath) + "/y\nTR TD { color: red }</p>",
       "Defenders were warned.\n\nThey patched."},
      {"a repeat in other letter case goes",
       html_paragraph("The Malware Spread Fast.") + html_paragraph("the malware spread fast."),
       "The Malware Spread Fast."},
      {"the extract starts at the first report paragraph",
       html_paragraph("We looked at the sample last week again.") + html_paragraph(kOpening) +
           html_paragraph("It used signed drivers.") +
           html_paragraph("Defenders patched quickly.") + html_paragraph("Extra paragraph here."),
       kOpening + "\n\nIt used signed drivers.\n\nDefenders patched quickly."},
      {"without a report paragraph it starts at the first",
       html_paragraph("One two three.") + html_paragraph("Four five six."),
       "One two three.\n\nFour five six."},
      {"a report paragraph last comes alone",
       html_paragraph("A short one.") + html_paragraph(kOpening), kOpening},
      {"upper-case block tags do not split",
       "<P>The malware spread to hosts.</P><P>It was fast.</P>",
       "The malware spread to hosts. It was fast."},
      {"comments go as blocks, references stay",
       "<div>The malware spread.<!-- a > b --> It hit AT&amp;T.</div>",
       "The malware spread. It hit AT&amp;T."},
  };
  // Each case is checked on its own and named in the failure message.
  for (const Case& c : cases) {
    EXPECT_EQ(clean_vendor_report_html(c.text), c.expected) << c.name;
  }
}

TEST(CleanVendorReportHtml, AppendsWhileAtMost1799Bytes) {
  struct Sizes {
    std::size_t first, second, third;
    std::size_t taken;
  };
  for (const Sizes& s :
       {Sizes{1799, 100, 100, 2}, Sizes{1800, 100, 100, 1}, Sizes{800, 500, 900, 3}}) {
    const std::vector<std::string> paragraphs = {
        report_prose(s.first, 'a'), report_prose(s.second, 'b'), report_prose(s.third, 'c')};
    std::string expected;
    // The paragraphs taken are joined by blank lines, as in the cleaner's output.
    for (std::size_t i = 0; i < s.taken; ++i) expected += (i ? "\n\n" : "") + paragraphs[i];
    EXPECT_EQ(
        clean_vendor_report_html(html_paragraph(paragraphs[0]) + html_paragraph(paragraphs[1]) +
                                 html_paragraph(paragraphs[2])),
        expected)
        << s.first;
  }
}

}  // namespace
}  // namespace zelvo::summarize
