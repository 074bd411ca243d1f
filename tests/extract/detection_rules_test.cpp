/*
 * Tests the finder that pulls YARA, Sigma and Snort rules out of article text, and the step that
 * stores them as artifact rows. Table cases pair a text with the kind and name of each rule
 * expected; kinds_and_names drops the stored content so those cases compare only kind and name,
 * while other tests check the content itself. The expected lists give every YARA rule first, then
 * Sigma, then Snort, each rule once. Other tests call the helpers behind the finder directly, then
 * write to a test database through extract_detection_artifacts and check the rows and the returned
 * count.
 */
#include "extract/detection_rules.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "extract/item_database.hpp"
#include "support/db_queries.hpp"
#include "support/test_data.hpp"

namespace zelvo::extract {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The opening brace sits alone on the line after the header; later tests also compare found
// content to this exact text and feed it twice to check that it is found only once.
const std::string kYaraNextLineBrace =
    "rule Emotet_Loader\n"
    "{\n"
    "    meta:\n"
    "        author = \"lab\"\n"
    "    strings:\n"
    "        $s1 = \"payload.dll\"\n"
    "    condition:\n"
    "        $s1\n"
    "}";

// The header has a tag list after the colon, so the name must be taken from before the colon, not
// from a tag; sections are indented with tabs.
const std::string kYaraTagged =
    "rule Tagged_Dropper : apt dropper {\n"
    "\tstrings:\n"
    "\t\t$a = \"dropper\"\n"
    "\tcondition:\n"
    "\t\t$a\n"
    "}";

// The single-quoted value holds a backslash, and the rule has no trailing newline, so it can be
// compared to stored content as written.
const std::string kSigmaRule =
    "title: Suspicious Rundll32 Call\n"
    "logsource:\n"
    "  product: windows\n"
    "  category: process_creation\n"
    "detection:\n"
    "  selection:\n"
    "    Image|endswith: '\\rundll32.exe'\n"
    "  condition: selection\n"
    "level: high";

// With no title key, the expected name is the fixed fallback sigma_rule.
const std::string kSigmaNoTitle =
    "logsource:\n"
    "  product: windows\n"
    "detection:\n"
    "  selection:\n"
    "    CommandLine|contains: 'vssadmin delete'\n"
    "  condition: selection";

// The quoted content holds pipes and a semicolon inside quotes; the rule is named by its msg text.
const std::string kSnortOneLine =
    "alert tcp any any -> any 443 (msg:\"ET MALWARE Beacon\"; content:\"|16 03|\"; "
    "sid:2030001; rev:1;)";

// One row of a parameterized table; label is only for reading failures and is never compared.
struct FinderCase {
  std::string label;
  std::string text;
  // kind and name of each rule found, in storage order
  std::vector<std::pair<std::string, std::string>> expected;
};

// Googletest calls this to print a parameter, so failures name the case by its label instead of
// dumping the whole text.
void PrintTo(const FinderCase& c, std::ostream* os) { *os << c.label; }

// Keeps each artifact's kind and name in the order returned, so equality against expected also
// checks that order.
std::vector<std::pair<std::string, std::string>> kinds_and_names(
    const std::vector<DetectionArtifact>& found) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& artifact : found) out.emplace_back(artifact.kind, artifact.name);
  return out;
}

class FinderTable : public ::testing::TestWithParam<FinderCase> {};

// The whole text goes through find_detection_artifacts, so each case checks all three finders at
// once, including rules the case does not expect.
TEST_P(FinderTable, FindsTheRulesOfTheText) {
  EXPECT_EQ(kinds_and_names(find_detection_artifacts(GetParam().text)), GetParam().expected);
}

// The Sigma cases read the key counts off the window: four colons with detection and title present
// still give nothing, so a window needs more than keys alone. Snort needs a real header (action,
// protocol, addresses and an arrow) and a closed parenthesis with option marks; its name falls
// back from msg to "sid:N" to snort_rule. The fallback is used when msg is only spaces too.
INSTANTIATE_TEST_SUITE_P(
    RuleFinder, FinderTable,
    ::testing::Values(
        FinderCase{"empty text", "", {}},
        FinderCase{"prose without rules",
                   "The actor used a loader.\nNothing here is a rule: just text.\n",
                   {}},
        FinderCase{"YARA with the brace on the next line",
                   "Our rule for the loader:\n\n" + kYaraNextLineBrace + "\n\nIt matches.\n",
                   {{"yara", "Emotet_Loader"}}},
        FinderCase{"YARA with a tag list is named after the rule",
                   "Intro\n" + kYaraTagged + "\nOutro\n",
                   {{"yara", "Tagged_Dropper"}}},
        FinderCase{"the same YARA rule twice is found once",
                   kYaraNextLineBrace + "\n\nAgain:\n" + kYaraNextLineBrace + "\n",
                   {{"yara", "Emotet_Loader"}}},
        FinderCase{"text that only looks like a YARA rule",
                   "rule Breaker\nThe committee changed the rule again.\n}\n",
                   {}},
        FinderCase{"a header with the brace after the name starts a rule",
                   "rule Same_Line {\n    strings:\n        $s = \"x\"\n    condition:\n"
                   "        $s\n}\n",
                   {{"yara", "Same_Line"}}},
        FinderCase{"a private rule without a plain rule line is not taken",
                   "private rule Hidden\n{\n    strings:\n        $s = \"x\"\n    condition:\n"
                   "        $s\n}\n",
                   {}},
        FinderCase{"Sigma in a yaml fence, named by its title",
                   "Detection:\n```yaml\n" + kSigmaRule + "\n```\nEnd.\n",
                   {{"sigma", "Suspicious Rundll32 Call"}}},
        FinderCase{"Sigma without a title is named sigma_rule",
                   "```yml\n" + kSigmaNoTitle + "\n```\n",
                   {{"sigma", "sigma_rule"}}},
        FinderCase{"a quoted empty title is the name",
                   "```yaml\ntitle: ''\nlogsource: {product: linux}\ndetection: {condition: x}\n"
                   "```\n",
                   {{"sigma", ""}}},
        FinderCase{"a numeric title is no name",
                   "```yaml\ntitle: 42\nlogsource: {product: linux}\ndetection: {condition: x}\n"
                   "```\n",
                   {{"sigma", "sigma_rule"}}},
        FinderCase{"a rule in a fence that never closes is found from its title line",
                   "Intro text, then\n```yaml\n" + kSigmaRule + "\n",
                   {{"sigma", "Suspicious Rundll32 Call"}}},
        FinderCase{"an unfenced Sigma rule at the top of the text",
                   kSigmaRule + "\n\n\nThe rule above catches the loader.\n",
                   {{"sigma", "Suspicious Rundll32 Call"}}},
        FinderCase{"a window with fewer than six colons",
                   "detection:\n  sel: a\n  condition: sel\ntitle: x\n",
                   {}},
        FinderCase{"a fenced block without a detection key",
                   "```yaml\ntitle: Not a rule\nlogsource:\n  product: windows\nfields: [a]\n```\n",
                   {}},
        FinderCase{"Snort on one line, named by its msg",
                   "Network rule:\n" + kSnortOneLine + "\n",
                   {{"snort", "ET MALWARE Beacon"}}},
        FinderCase{"Snort over three lines",
                   "alert http $HOME_NET any -> $EXTERNAL_NET any (\n"
                   "  msg:\"Stealer check-in\"; content:\"/gate.php\";\n"
                   "  sid:1000002; rev:1;)\n",
                   {{"snort", "Stealer check-in"}}},
        FinderCase{"an unclosed parenthesis is skipped and the scan goes on",
                   "alert tcp any any -> any any (msg:\"never closed\";\n"
                   "alert udp any any -> any 53 (msg:\"DNS\"; sid:7;)\n",
                   {{"snort", "DNS"}}},
        FinderCase{"a line that is not a rule header",
                   "alert the team (soon) about this; msg: call\n"
                   "Logging tcp traffic (all of it); sid: 1\n",
                   {}},
        FinderCase{"a blank msg gives the sid name",
                   "drop tcp any any -> any any (msg:\"   \"; sid:31337;)\n",
                   {{"snort", "sid:31337"}}},
        FinderCase{"no msg and no sid gives snort_rule",
                   "reject udp any any -> any any (dsize:>500;)\n",
                   {{"snort", "snort_rule"}}},
        FinderCase{"content without a semicolon is accepted",
                   "pass tcp any any -> any any (content:\"x\")\n",
                   {{"snort", "snort_rule"}}},
        FinderCase{"no option marks is rejected", "alert tcp any any -> any any (flow)\n", {}},
        FinderCase{"the same Snort rule twice is found once",
                   kSnortOneLine + "\n" + kSnortOneLine + "\n",
                   {{"snort", "ET MALWARE Beacon"}}}));

// A YARA rule as reports write it: its sections and their lines indented
// with `indent`, with or without a tag list, the opening brace on the header
// line or on the next. Its strings are named $a and $b, so only its sections
// show that it is YARA.
std::string yara_rule(const std::string& indent, bool tags, bool brace_on_header) {
  // Section lines get one indent, their contents two, as reports usually lay a rule out.
  const std::string deeper = indent + indent;
  // The $b hex string has its own braces, so the finder must balance braces rather than stop at
  // the first "}".
  return "rule Loader_Payload" + std::string(tags ? " : apt loader" : "") +
         (brace_on_header ? " {\n" : "\n{\n") + indent + "meta:\n" + deeper + "author = \"lab\"\n" +
         indent + "strings:\n" + deeper + "$a = \"ldr.dll\"\n" + deeper + "$b = { 4D 5A 90 00 }\n" +
         indent + "condition:\n" + deeper + "$a and $b\n}";
}

// A fuller Sigma rule with list items under a key and a falsepositives block; it has no trailing
// newline, so it can be compared to stored content as it stands.
const std::string kSigmaReport =
    "title: Loader Scheduled Task\n"
    "status: experimental\n"
    "logsource:\n"
    "    product: windows\n"
    "    category: process_creation\n"
    "detection:\n"
    "    selection:\n"
    "        Image|endswith: '\\schtasks.exe'\n"
    "        CommandLine|contains:\n"
    "            - 'ldr_task'\n"
    "            - '/sc onlogon'\n"
    "    condition: selection\n"
    "falsepositives:\n"
    "    - Administrators\n"
    "level: high";

// Puts indent before the first line and after every newline: "a\nb" with "  " gives "  a\n  b". A
// trailing newline in text would leave a lone indent at the end.
std::string indented(const std::string& text, const std::string& indent) {
  std::string out = indent;
  for (char c : text) {
    out += c;
    if (c == '\n') out += indent;
  }
  return out;
}

// Builds cases for forms that real pages produce: 3 indents times 2 tag choices times 2 brace
// places gives 12 YARA cases, then the Sigma texts and single cases below.
std::vector<FinderCase> report_form_cases() {
  std::vector<FinderCase> cases;
  const std::pair<std::string, std::string> indents[] = {
      {"two spaces", "  "}, {"four spaces", "    "}, {"tabs", "\t"}};
  for (const auto& [indent_name, indent] : indents) {
    for (const bool tags : {false, true}) {
      for (const bool brace_on_header : {false, true}) {
        cases.push_back({"YARA indented with " + indent_name + (tags ? ", a tag list" : "") +
                             (brace_on_header ? ", the brace on the header line"
                                              : ", the brace on the next line"),
                         "The rule below matches the unpacked payload:\n\n" +
                             yara_rule(indent, tags, brace_on_header) +
                             "\n\nDeploy it on your scanners.\n",
                         {{"yara", "Loader_Payload"}}});
      }
    }
  }
  // Each text holds kSigmaReport once, surrounded by prose, a fence, page indentation or a leading
  // space.
  const std::vector<std::pair<std::string, std::string>> sigma_texts = {
      {"Sigma as the whole text", kSigmaReport},
      {"Sigma in a fenced block",
       "The rule:\n\n```yaml\n" + kSigmaReport + "\n```\n\nTune it before use.\n"},
      {"Sigma after prose",
       "The loader creates a scheduled task on every logon.\n"
       "Detection logic follows: it needs process creation events.\n"
       "title words in prose do not start a rule.\n\n" +
           kSigmaReport +
           "\n\nAfter the rule comes more prose: how to deploy it.\nAnd a closing line.\n"},
      // As the page main text gives a <pre> block whose lines the page
      // indents: blocks one blank line apart, the next one a Snort rule.
      {"Sigma from an HTML pre block",
       "The Sigma rule catches the scheduled task it creates when the loader starts.\n\n" +
           indented(kSigmaReport, "    ") +
           "\n\nalert tcp $HOME_NET any -> $EXTERNAL_NET 443 (msg:\"Loader check-in\"; "
           "content:\"ldr\"; sid:4000001; rev:1;)\n\nBlock the addresses.\n"},
      // As the text of a whole page gives it: text nodes joined by spaces.
      {"Sigma with a leading space on its first line",
       "Hunting the loader The Sigma rule: \n " + kSigmaReport +
           "\n \n The Snort rule flags its check-in: \n Thanks for reading.\n"},
  };
  // Only the pre-block text holds a Snort header; the last text names Snort in prose without a
  // rule, so it expects Sigma alone.
  for (const auto& [label, text] : sigma_texts) {
    std::vector<std::pair<std::string, std::string>> expected = {
        {"sigma", "Loader Scheduled Task"}};
    if (text.find("alert tcp") != std::string::npos)
      expected.push_back({"snort", "Loader check-in"});
    cases.push_back({label, text, expected});
  }
  // As a paragraph written in lines gives a rule twice: its lines indented
  // with no-break spaces beside the text, and run together in the text.
  const std::string nbsp = "\u00A0\u00A0\u00A0\u00A0";
  // Four U+00A0 characters, two bytes each in UTF-8, as indentation that is not ASCII whitespace.
  std::string yara_no_break = yara_rule(nbsp, true, false);
  std::string yara_run_together = yara_no_break;
  // Every newline becomes a space, so the same rule appears once on a single line and once in
  // lines; the case expects one Loader_Payload in total.
  std::replace(yara_run_together.begin(), yara_run_together.end(), '\n', ' ');
  cases.push_back({"YARA indented with no-break spaces, and its lines run together",
                   yara_run_together + "\n\n" + yara_no_break + "\n",
                   {{"yara", "Loader_Payload"}}});
  std::string sigma_no_break;
  // Starts true so the first line's leading spaces count; kSigmaReport starts with "title", so
  // nothing changes there.
  bool line_start = true;
  for (const char c : kSigmaReport) {
    // Stays true only across a newline and the spaces right after it: "\n    product" turns its
    // four spaces into no-break spaces, while the space in "title: Loader" stays, because
    // line_start is already false.
    line_start = c == '\n' || (line_start && c == ' ');
    sigma_no_break += line_start && c == ' ' ? std::string("\u00A0") : std::string(1, c);
  }
  cases.push_back({"Sigma indented with no-break spaces",
                   sigma_no_break + "\n",
                   {{"sigma", "Loader Scheduled Task"}}});
  // The detection key is followed only by blank lines and prose, so a rule missing its body is not
  // accepted.
  cases.push_back({"Sigma cut after its detection line",
                   "title: Loader Scheduled Task\nstatus: experimental\nauthor: lab\nlogsource:\n"
                   "    product: windows\n    category: process_creation\ndetection:\n\n\n"
                   "The selection follows in the appendix.\n",
                   {}});
  // Several rules share each line: an import before one header and a private before another. The
  // expected names come out as First_Line, Pe_Line, Second_Line, not in text order.
  cases.push_back({"YARA rules on one line, after an import and private",
                   "import \"pe\" rule Pe_Line { condition: pe.number_of_sections > 7 }\n"
                   "private rule First_Line { strings: $a = \"a.dll\" condition: $a } rule "
                   "Second_Line { strings: $b = \"b.dll\" condition: $b }\n",
                   {{"yara", "First_Line"}, {"yara", "Pe_Line"}, {"yara", "Second_Line"}}});
  // One blank line between two Sigma rules must still split them into two; the expected order puts
  // the second text rule first.
  cases.push_back({"two Sigma rules one blank line apart",
                   kSigmaRule + "\n\n" + kSigmaReport + "\n",
                   {{"sigma", "Loader Scheduled Task"}, {"sigma", "Suspicious Rundll32 Call"}}});
  // Indented lines that begin with section-like words, a stray brace, and lines rich in colons
  // with title and detection keys must all yield nothing.
  cases.push_back({"prose that looks like rules",
                   "Our rule set:\n"
                   "    strings of bytes from the loader\n"
                   "    conditions on the file size\n"
                   "}\n\n"
                   "title: what we call the review, if it needs one: lessons\n"
                   "The three phases were these:\n"
                   "detection: slow, because alerts: ignored\n"
                   "response: fast, with the runbook: followed\n"
                   "recovery: slower than hoped\n",
                   {}});
  return cases;
}

class ReportForms : public ::testing::TestWithParam<FinderCase> {};

TEST_P(ReportForms, FindsEachRuleOnceWithItsName) {
  EXPECT_EQ(kinds_and_names(find_detection_artifacts(GetParam().text)), GetParam().expected);
}

// ValuesIn takes the vector built once when the tests are registered.
INSTANTIATE_TEST_SUITE_P(RuleFinder, ReportForms, ::testing::ValuesIn(report_form_cases()));

// A Sigma rule found after prose or in an indented code block is stored as
// the rule alone, without the indentation of the block.
TEST(RuleFinder, SigmaRulesAreStoredWithoutTheTextAroundThem) {
  // The first text has colon-bearing prose before and after the rule; the second indents the rule
  // with tabs and follows it with a Snort rule.
  for (const std::string& text :
       {"Intro line: one.\nSecond intro line.\n\n" + kSigmaReport + "\n\nOutro: done.\n",
        "Intro.\n\n" + indented(kSigmaReport, "\t") +
            "\n\nalert tcp any any -> any any "
            "(msg:\"x\"; sid:1;)\n"}) {
    const auto found = find_sigma_rules(text);
    ASSERT_EQ(found.size(), 1u) << text;
    // The stored content must equal the rule exactly: the surrounding prose is dropped and the tab
    // added to every line is removed.
    EXPECT_EQ(found[0].content, kSigmaReport);
  }
}

TEST(RuleFinder, KeepsWholeRulesInNormalForm) {
  // CRLF line ends and trailing spaces around both rules check the normal form kept as content;
  // the text before each rule must not become part of it.
  const auto found = find_detection_artifacts(
      "See:\r\n\r\n" + kYaraNextLineBrace + "   \r\nafter\r\n" +
      "alert http any any -> any any (\r\n  msg:\"three\";  \r\n  sid:3;)\r\n");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].content, kYaraNextLineBrace);
  // Carriage returns and trailing spaces go, but the two-space indent of the continuation lines
  // stays.
  EXPECT_EQ(found[1].content, "alert http any any -> any any (\n  msg:\"three\";\n  sid:3;)");
}

// `rule`, between prose and a stray "}" after it, is found alone under
// `name`, as `content`.
void expect_found_alone(const std::string& rule, const std::string& name,
                        const std::string& content) {
  SCOPED_TRACE(name);
  // The prose after the rule holds a "}" and a lone "}" line follows, so a finder that closed on
  // the last brace would swallow them.
  const auto found = find_yara_rules("The rule:\n\n" + rule + "\nDeploy it; see the } below.\n}\n");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, name);
  EXPECT_EQ(found[0].content, content);
}

// A rule ends where its braces balance: braces of a hex string written over
// several lines, and braces inside text strings, regular expressions and
// comments do not end it early.
TEST(RuleFinder, YaraRulesEndWhereTheirBracesBalance) {
  // A hex string over several lines, with a jump and an alternation in parentheses, whose braces
  // must balance inside the rule.
  const std::string hex_lines =
      "rule Hex_Lines\n"
      "{\n"
      "    strings:\n"
      "        $h = {\n"
      "            4D 5A 90 00 03 00\n"
      "            [2-4] ( 0E | 1F ) BA\n"
      "        }\n"
      "    condition:\n"
      "        $h at 0\n"
      "}";
  // A "}" inside a string with an escaped quote, an escaped "}" and a {2,3} quantifier in a regex,
  // and "}" inside a line comment and a block comment; none of them may close the rule.
  const std::string braces_in_strings =
      "rule Braces_Inside {\n"
      "    strings:\n"
      "        $s = \"}\\\"{\"  // a } in a comment\n"
      "        $r = /ab\\}{2,3}/\n"
      "        /* a lone\n"
      "        } */\n"
      "    condition:\n"
      "        any of them\n"
      "}";
  // The closing brace ends the condition line itself instead of standing alone.
  const std::string brace_after_condition =
      "rule Brace_After_Condition {\n    condition: uint16(0) == 0x5A4D }";
  const std::pair<std::string, std::string> table[] = {
      {hex_lines, "Hex_Lines"},
      {braces_in_strings, "Braces_Inside"},
      {brace_after_condition, "Brace_After_Condition"},
  };
  for (const auto& [rule, name] : table) expect_found_alone(rule, name, rule);
}

// Quotes of any kind and regular expressions are text for the brace count:
// blog engines print a rule's straight quotes as curly ones, and a "}" in a
// regular expression after "matches" or "=" closes nothing.
TEST(RuleFinder, BracesInCurlyQuotesAndRegularExpressionsDoNotEndARule) {
  // $b opens and closes with the same right double quote, so a quote of any kind must both open
  // and close string text.
  const std::pair<std::string, std::string> table[] = {
      {"rule Curly_Quotes {\n"
       "    strings:\n"
       "        $a = \u201C}\u201D ascii\n"
       "        $b = \u201D}{\u201D wide\n"
       "        $c = \u2018}\u2019\n"
       "    condition:\n"
       "        any of them\n"
       "}",
       "Curly_Quotes"},
      {"import \"pe\"\n"
       "rule Matches_Regex {\n"
       "    condition:\n"
       "        pe.sections[0].name matches /\\}/ and\n"
       "        pe.pdb_path matches /x}y/i\n"
       "}",
       "Matches_Regex"},
      {"rule String_Regex {\n"
       "    strings:\n"
       "        $r = /a\\}b/\n"
       "        $q = /c}d/ nocase\n"
       "    condition:\n"
       "        $r or $q\n"
       "}",
       "String_Regex"},
  };
  for (const auto& [rule, name] : table) {
    // The found content starts at "rule ", so the import line before Matches_Regex is not kept;
    // for the other rules find returns 0 and the whole rule is expected.
    expect_found_alone(rule, name, rule.substr(rule.find("rule ")));
  }
}

TEST(RuleFinder, MixedArticleComesBackInYaraSigmaSnortOrder) {
  // The text gives Snort first, Sigma next and YARA last, and the two YARA rules in the reverse of
  // the expected order.
  const std::string article = "Snort first in the text:\n" + kSnortOneLine +
                              "\n\nThen Sigma:\n```yaml\n" + kSigmaRule + "\n```\n\n" +
                              kYaraTagged + "\n\n" + kYaraNextLineBrace + "\n\n" +
                              "alert udp any any -> any 53 (msg:\"DNS tunnel\"; sid:9;)\n";
  EXPECT_THAT(kinds_and_names(find_detection_artifacts(article)),
              ElementsAre(std::pair<std::string, std::string>{"yara", "Emotet_Loader"},
                          std::pair<std::string, std::string>{"yara", "Tagged_Dropper"},
                          std::pair<std::string, std::string>{"sigma", "Suspicious Rundll32 Call"},
                          std::pair<std::string, std::string>{"snort", "ET MALWARE Beacon"},
                          std::pair<std::string, std::string>{"snort", "DNS tunnel"}));
}

TEST(RuleFinder, MixedArticleFixture) {
  // Reads a stored article from the test data directory; the expected list is one rule of each
  // kind.
  const std::string article = zelvo::testing::read_test_data("rules/mixed_article.txt");
  EXPECT_THAT(
      kinds_and_names(find_detection_artifacts(article)),
      ElementsAre(std::pair<std::string, std::string>{"yara", "Botnet_Agent"},
                  std::pair<std::string, std::string>{"sigma", "Botnet Agent Scheduled Task"},
                  std::pair<std::string, std::string>{"snort", "Botnet agent check-in"}));
}

TEST(RuleFinder, NormalizeRuleLines) {
  EXPECT_EQ(normalize_rule_lines(""), "");
  // Trailing spaces, tabs and CRs go from each line, a lone CR also ends a line, inner blank lines
  // stay, leading whitespace of the whole text and trailing blank lines go, and the tab that
  // indents b stays.
  EXPECT_EQ(normalize_rule_lines("  a  \r\n\r\n\r\n\tb\t\rc \n\n"), "a\n\n\n\tb\nc");
  // A trailing U+00A0 is trimmed like ASCII whitespace.
  EXPECT_EQ(normalize_rule_lines("\n\n  x\u00a0\n"), "x");
  const std::string once = normalize_rule_lines(" one \r two\r\n  three ");
  // A second pass must change nothing.
  EXPECT_EQ(normalize_rule_lines(once), once);
}

TEST(RuleFinder, YaraAcceptanceNeedsAHeaderAndASection) {
  // Keywords match in any case, and the header may be indented.
  EXPECT_TRUE(looks_like_yara("  RULE x\nSTRINGS:"));
  // A section may follow the opening brace on the header line, after an import line.
  EXPECT_TRUE(looks_like_yara("import \"pe\"\nrule x { condition: sha256 }"));
  EXPECT_TRUE(looks_like_yara("rule x\n    strings:"));
  EXPECT_TRUE(looks_like_yara("rule x\n{\n \t  Condition:"));
  // The section keyword must begin its line after whitespace or follow a brace; preceding words or
  // a header line with no brace are refused.
  EXPECT_FALSE(looks_like_yara("rule x\n    the strings:"));
  EXPECT_FALSE(looks_like_yara("rule x condition: true"));
  // The rule keyword must begin its line.
  EXPECT_FALSE(looks_like_yara("the rule x\nstrings:"));
}

TEST(RuleFinder, HeaderStartsIncludeBlankLinesBeforeTheHeader) {
  const Regex header(R"((?m)^\s*rule\s+\w+\s*$)");
  // The \s* after ^ takes in the blank line, so the first match starts at offset 2, the empty line
  // after "x\n", not at 3 where "rule a" begins; "rule b" starts at 15.
  EXPECT_THAT(collect_rule_header_starts(header, "x\n\nrule a\nbody\nrule b\n"),
              ElementsAre(2u, 15u));
  EXPECT_THAT(collect_rule_header_starts(header, "no rules"), IsEmpty());
}

// Sigma candidates are article text handed to a YAML parser: anything that
// could make parsing costly is refused, and a refusal means "not Sigma".
TEST(RuleFinder, SigmaCandidatesStayCheap) {
  const std::string prefix = "title: t\nlogsource: {product: x}\ndetection:\n  condition: ";
  // Each key from b to z is a list of three aliases to the key before it, so full expansion would
  // give 4 times 3 to the power 25 scalars.
  std::string laughs = "title: t\nlogsource: {product: x}\ndetection:\n  a: &a [x, x, x, x]\n";
  for (char c = 'b'; c <= 'z'; ++c) {
    laughs += std::string("  ") + c + ": &" + c + " [*" + static_cast<char>(c - 1) + ", *" +
              static_cast<char>(c - 1) + ", *" + static_cast<char>(c - 1) + "]\n";
  }
  EXPECT_FALSE(looks_like_sigma(laughs));
  // Nesting is refused even at 200 levels, a string over 70 KiB is refused, and a second document,
  // an unclosed flow list and a repeated title key each mean not Sigma.
  EXPECT_FALSE(looks_like_sigma(prefix + std::string(50000, '[') + std::string(50000, ']')));
  EXPECT_FALSE(looks_like_sigma(prefix + std::string(200, '[') + std::string(200, ']')));
  EXPECT_FALSE(looks_like_sigma(prefix + "x\nlong: '" + std::string(70 * 1024, 'y') + "'"));
  EXPECT_FALSE(looks_like_sigma(prefix + "x\n---\n" + prefix + "y"));
  EXPECT_FALSE(looks_like_sigma(prefix + "[unclosed"));
  EXPECT_FALSE(looks_like_sigma(prefix + "x\ntitle: again"));
  EXPECT_TRUE(looks_like_sigma(prefix + "x"));
  // The same refusal holds when the rule arrives through a fence in find_sigma_rules.
  EXPECT_THAT(find_sigma_rules("```yaml\n" + laughs + "```\n"), IsEmpty());
}

TEST(RuleFinder, APageOfDetectionWindowsKeepsTheFencedRules) {
  std::string page = "```yaml\n" + kSigmaRule + "\n```\n";
  // Appends 5000 small windows, each with a detection key, after the fenced rule; only the fenced
  // rule may come back.
  for (int i = 0; i < 5000; ++i) {
    page += 'k';
    page += std::to_string(i);
    page += ":\n  detection: {a: 1, b: 2, c: 3}\n";
  }
  EXPECT_THAT(
      kinds_and_names(find_sigma_rules(page)),
      ElementsAre(std::pair<std::string, std::string>{"sigma", "Suspicious Rundll32 Call"}));
}

TEST(RuleFinder, ManyUnclosedSnortHeadersDoNotHideALaterRule) {
  std::string text;
  // Every line opens a parenthesis that its own line never closes.
  for (int i = 0; i < 20000; ++i) text += "alert tcp any any -> any any (msg:\"open\";\n";
  text += "alert tcp any any -> any 80 (msg:\"closed\"; sid:1;)\n";
  // The first header's parentheses close nowhere; each later header opens
  // one more, so only the last line forms a rule.
  EXPECT_THAT(kinds_and_names(find_snort_rules(text)),
              ElementsAre(std::pair<std::string, std::string>{"snort", "closed"}));
}

TEST(ExtractDetectionArtifacts, StoresEachNewRuleOnceAndCountsTheRowsAdded) {
  testing::ItemDatabase database;
  const std::int64_t item = database.add_item({.item_url = "https://blog.test/a"});
  const std::string article = "```yaml\n" + kSigmaRule + "\n```\n" + kYaraNextLineBrace + "\n\n" +
                              kSnortOneLine + "\n" +
                              "alert udp any any -> any 53 (msg:\"DNS tunnel\"; sid:9;)\n";

  // Four rules give four rows; a second run for the same item adds none, so the count covers only
  // new rows.
  EXPECT_EQ(extract_detection_artifacts(database.conn, item, article), 4u);
  EXPECT_EQ(extract_detection_artifacts(database.conn, item, article), 0u);
  // Ordered by id, the rows show insertion in the finder's order: YARA, Sigma, then Snort.
  EXPECT_THAT(zelvo::testing::query_texts(database.conn,
                                          "SELECT kind || ':' || name FROM artifacts ORDER BY id"),
              ElementsAre("yara:Emotet_Loader", "sigma:Suspicious Rundll32 Call",
                          "snort:ET MALWARE Beacon", "snort:DNS tunnel"));

  const std::int64_t other = database.add_item({.item_url = "https://blog.test/b"});
  // The same Snort rule under another item adds a row, so a rule stored for one item does not
  // block another.
  EXPECT_EQ(extract_detection_artifacts(database.conn, other, kSnortOneLine), 1u);
  EXPECT_EQ(extract_detection_artifacts(database.conn, other, "no rules here"), 0u);
}

TEST(ExtractDetectionArtifacts, AFailedInsertEndsTheStepAndKeepsEarlierRows) {
  testing::ItemDatabase database;
  const std::int64_t item = database.add_item({.item_url = "https://blog.test/a"});
  // The trigger aborts any Snort insert, so the insert after the YARA row fails.
  database.conn.exec(
      "CREATE TRIGGER no_snort BEFORE INSERT ON artifacts WHEN NEW.kind = 'snort' "
      "BEGIN SELECT RAISE(ABORT, 'snort refused'); END");
  const std::string article = kYaraNextLineBrace + "\n\n" + kSnortOneLine + "\n";
  // The database error propagates to the caller, and the YARA row inserted before it is kept, not
  // rolled back.
  EXPECT_THROW(extract_detection_artifacts(database.conn, item, article), db::Error);
  EXPECT_THAT(zelvo::testing::query_texts(database.conn, "SELECT kind FROM artifacts"),
              ElementsAre("yara"));
}

}  // namespace
}  // namespace zelvo::extract
