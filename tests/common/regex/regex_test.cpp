/*
 * Checks the regular-expression wrapper. The Unicode meanings of \d, \s, \w and \b are tested,
 * along with inline flags, ASCII POSIX classes and verbose layout. Other tests cover byte offsets
 * in UTF-8 text, stepping after empty matches, captures and replacement. Further tests cover a
 * visitor that can stop, ill-formed UTF-8 as a barrier, backtracking limits, compile errors,
 * escaping, pattern sets and sharing across threads. Meaning checks are MatchCase rows run by
 * RegexMeaning through is_match. translate_pattern exposes the rewritten pattern, so the \b
 * shortcut is tested both by its text and by matching against the general boundary.
 */
#include "common/regex/regex.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/regex/detail/regex_syntax.hpp"

namespace zelvo {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Collects match texts through find_all. all_spans below uses for_each_match instead, so both ways
// of iterating are exercised.
std::vector<std::string> all_texts(const Regex& regex, std::string_view subject) {
  std::vector<std::string> texts;
  for (const Match& match : regex.find_all(subject)) texts.emplace_back(match.text());
  return texts;
}

std::vector<Span> all_spans(const Regex& regex, std::string_view subject) {
  std::vector<Span> spans;
  regex.for_each_match(subject, [&](const Match& match) { spans.push_back(match.span()); });
  return spans;
}

// One row: a pattern, a subject, and whether is_match must find the pattern anywhere in the
// subject.
struct MatchCase {
  const char* pattern;
  const char* subject;
  bool matches;
};

class RegexMeaning : public ::testing::TestWithParam<MatchCase> {};

TEST_P(RegexMeaning, MatchesAsDocumented) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(Regex(c.pattern).is_match(c.subject), c.matches)
      << "pattern " << c.pattern << " subject " << c.subject;
}

INSTANTIATE_TEST_SUITE_P(
    UnicodeClasses, RegexMeaning,
    ::testing::Values(
        // \d is any decimal digit, Arabic-Indic and full-width included.
        MatchCase{R"(^\d+$)", "٣٤٥", true}, MatchCase{R"(^\d+$)", "１２", true},
        MatchCase{R"(^\d$)", "½", false},
        // \s covers NBSP, EM SPACE, ideographic space and NEL, not ZWSP.
        MatchCase{R"(^\s+$)", "\u00A0\u2003\u3000\u0085\t\n", true},
        MatchCase{R"(^\s$)", "\u200B", false},
        // \w covers letters of every script.
        MatchCase{R"(^\w+$)", "Größe_жук_中文", true}, MatchCase{R"(^\w$)", "-", false},
        // \b sees non-ASCII letters as word characters.
        MatchCase{R"(\bмир\b)", "привет мир!", true}, MatchCase{R"(\bмир\b)", "примир", false},
        MatchCase{R"(\bcafé\b)", "un café.", true}, MatchCase{R"(\bcaf\b)", "café", false}));

// Word characters are Unicode's for regular expressions: Alphabetic, marks,
// decimal digits, connector punctuation and the joiners; other numbers
// (superscripts, fractions, circled digits) are not.
INSTANTIATE_TEST_SUITE_P(
    UnicodeWordCharacters, RegexMeaning,
    ::testing::Values(
        MatchCase{R"(\bIP1\b)", "IP1¹", true}, MatchCase{R"(\bIP1\b)", "IP1½", true},
        MatchCase{R"(\bIP1\b)", "IP1①", true}, MatchCase{R"(\bIP1\b)", "²IP1", true},
        MatchCase{R"(^\w$)", "²", false}, MatchCase{R"(^\W$)", "²", true},
        MatchCase{R"(\bcafe\b)", "cafe\u0301", false},  // a combining mark belongs to the word
        MatchCase{R"(^\w+$)", "cafe\u0301", true}, MatchCase{R"(\bab\b)", "ab\u200D", false},
        MatchCase{R"(^\w$)", "\u200C", true},
        MatchCase{R"(^\w+$)", "a‿b", true},  // connector punctuation
        MatchCase{R"(^\w+$)", "ⅫⒶ", true},   // alphabetic numerals and circled letters
        MatchCase{R"(\Bb)", "ab", true}, MatchCase{R"(\Bb)", "¹b", false},
        MatchCase{R"(a\B)", "a\u0301", true}, MatchCase{R"(a\B)", "a³", false},
        // In brackets.
        MatchCase{R"(^[\w.]+$)", "é.b\u0301", true}, MatchCase{R"(^[\w.]+$)", "a²", false},
        MatchCase{R"(^[\W]+$)", "²-", true}, MatchCase{R"(^[\W]$)", "a", false},
        MatchCase{R"(^[\W\d]+$)", "-1½", true}, MatchCase{R"(^[\W\d]+$)", "a", false},
        MatchCase{R"(^[^\W_]+$)", "ab1é", true}, MatchCase{R"(^[^\W_]$)", "_", false},
        MatchCase{R"(^[^\W_]$)", "-", false}, MatchCase{R"(^[^\W]$)", "a", true}));

// A boundary written before an item that surely starts with an ASCII word
// character is rewritten as a look-behind alone; every form must match
// exactly where the general boundary (written out here) does.
TEST(Regex, BoundaryShortcutsMatchTheGeneralBoundary) {
  // The general word boundary: a word character before and none after, or none before and one
  // after.
  const std::string general = R"((?:(?<=\w)(?!\w)|(?<!\w)(?=\w)))";
  // The rests cover items that surely start with a word character. Others may start with something
  // else or match empty, as in a?b, a*, (a|) and (a|-). Some are odd bracket and brace forms, and
  // some are invalid.
  const char* const rests[] = {
      "foo",
      "(?i)foo",
      "[a-f0-9]{2}",
      "(video|seek)",
      "(?:ab|c)d",
      "(?<n>x|y)",
      "(?i:ab|C)",
      "((a|b)c|_d)",
      "a?b",
      "a*",
      "a{0,2}b",
      "(a|)b",
      "(a|-)",
      "(a|b)?",
      "[a-]",
      "[^a]",
      "[0-z]",
      "(?=a)a",
      "(a|\\.)",
      "(a[^](]|-)",
      "(a[]]|b)",
      "-",
      "",
      "\\d",
      "a{1}",
      "a{01}",
      "a{x}",
      "[ab]{2,}",
      "(a|[.])",
      "(?|a|b)",
      "(?P=n)",
      "\\Qa\\E",
  };
  // The subjects mix ASCII, non-ASCII letters, a combining mark, a joiner, a superscript,
  // punctuation next to word characters, and the empty text.
  const char* const subjects[] = {"foo",   "xfoo",     "é foo", "a-", "-a", "²ab", "ab\u0301",
                                  "video", "_d",       "bd",    "cd", "y",  "C",   "a(",
                                  "1a",    "\u200Dab", "",      "a.", "-",  "ab"};
  for (const char* rest : rests) {
    const std::string shortcut_pattern = std::string("\\b") + rest;
    const std::string general_pattern = general + rest;
    std::optional<Regex> shortcut;
    // If the shortcut form is rejected, the general form must be rejected too, so the two forms
    // agree on validity as well as on spans.
    try {
      shortcut.emplace(shortcut_pattern);
    } catch (const RegexError&) {
      EXPECT_THROW(Regex{general_pattern}, RegexError) << shortcut_pattern;
      continue;
    }
    const Regex reference{general_pattern};
    for (const char* subject : subjects) {
      EXPECT_EQ(all_spans(*shortcut, subject), all_spans(reference, subject))
          << shortcut_pattern << " on \"" << subject << '"';
    }
  }
}

TEST(Regex, BoundaryBeforeAWordItemKeepsNoLookAhead) {
  for (const char* pattern :
       {R"(\bfoo)", R"((?i)\b(video|seek))", R"(\b[a-f0-9]{32})", R"(\b(?:ab|c)d)"}) {
    // Before a word-starting item the boundary becomes a look-behind on a negated class, so
    // "(?<![" appears and no "(?=" look-ahead is left.
    EXPECT_NE(translate_pattern(pattern).find("(?<!["), std::string::npos) << pattern;
    EXPECT_EQ(translate_pattern(pattern).find("(?="), std::string::npos) << pattern;
  }
  for (const char* pattern :
       {R"(\ba?b)", R"(\b(a|-))", R"(\b-)", R"((?x)\b foo)", R"(\ba{0,2})", R"(foo\b)"}) {
    EXPECT_NE(translate_pattern(pattern).find("(?="), std::string::npos) << pattern;
  }
}

INSTANTIATE_TEST_SUITE_P(
    InlineFlags, RegexMeaning,
    ::testing::Values(
        // Case folding is Unicode-wide, and off without (?i).
        MatchCase{"(?i)ÉCOLE", "une école", true}, MatchCase{"ÉCOLE", "une école", false},
        MatchCase{"(?i)straße", "STRAẞE", true}, MatchCase{"(?i:a)b", "AB", false},
        MatchCase{"(?i:a)b", "Ab", true},
        // "^"/"$" are whole-text anchors without (?m), line anchors with it.
        MatchCase{"^b$", "a\nb\nc", false}, MatchCase{"(?m)^b$", "a\nb\nc", true},
        // "." stops at a line feed unless (?s).
        MatchCase{"a.b", "a\nb", false}, MatchCase{"(?s)a.b", "a\nb", true},
        MatchCase{"a.b", "a\rb", true},
        // (?x) ignores layout and comments; escaped blanks stay.
        MatchCase{"(?x) a b  c # comment\n d", "abcd", true},
        MatchCase{R"((?x) a\ b)", "a b", true}, MatchCase{"(?x) a b", "a b", false},
        MatchCase{"(?xi) ^ hello", "HELLO", true}, MatchCase{"^(?x)\n  a\n  b\n", "ab", true},
        // Non-greedy repetition.
        MatchCase{"^a.*?b$", "aXbYb", true}));

// Without (?m), $ matches only at the very end of the text, not before a final line feed; \z
// behaves the same way.
INSTANTIATE_TEST_SUITE_P(DollarAtEndOnly, RegexMeaning,
                         ::testing::Values(MatchCase{"abc$", "abc", true},
                                           MatchCase{"abc$", "abc\n", false},
                                           MatchCase{"(?m)abc$", "abc\n", true},
                                           MatchCase{R"(abc\z)", "abc\n", false}));

// POSIX classes stay ASCII even though \w and \d are Unicode, so é, ж, the Arabic-Indic three and
// NBSP fall outside them.
INSTANTIATE_TEST_SUITE_P(PosixClassesAreAscii, RegexMeaning,
                         ::testing::Values(MatchCase{"^[[:alnum:]]+$", "abcXYZ09", true},
                                           MatchCase{"^[[:alnum:]]+$", "é", false},
                                           MatchCase{"(?i)^[[:alnum:]_\\-]+$", "Font-Face_2", true},
                                           MatchCase{"^[[:alpha:]]$", "ж", false},
                                           MatchCase{"^[[:digit:]]$", "٣", false},
                                           MatchCase{"^[[:space:]]$", "\u00A0", false},
                                           MatchCase{"^[[:upper:][:digit:]]+$", "AB12", true},
                                           MatchCase{"^[[:punct:]]+$", "!/:@[`{~", true},
                                           MatchCase{"^[^[:alpha:]]+$", "12ж", true}));

// In verbose mode, white space and comments inside brackets are layout too.
INSTANTIATE_TEST_SUITE_P(
    VerboseClasses, RegexMeaning,
    ::testing::Values(MatchCase{"(?x)^[a b]$", " ", false}, MatchCase{"(?x)^[a b]$", "b", true},
                      MatchCase{"(?x)^[a\\ b]$", " ", true}, MatchCase{"^[a b]$", " ", true},
                      MatchCase{"(?x)^[a # not a member: z\n b]$", "z", false},
                      MatchCase{"(?x)^[a # not a member: z\n b]$", "b", true},
                      // The mode ends with its group: the second class holds a blank.
                      MatchCase{"^(?x: [a b] ) [c d]$", "b  ", true},
                      MatchCase{"^(?x: [a b] ) [c d]$", "  c", false},
                      MatchCase{"(?x)(?-x)[ ]", " ", true}));

TEST(Regex, FindAllGivesByteOffsetsInMultibyteText) {
  // Offsets are in bytes: Cyrillic letters take two bytes and the CJK ones three. Each expected
  // span is therefore found with std::string::find rather than counted in characters.
  const Regex ipv4{R"(\b(?:\d{1,3}\.){3}\d{1,3}\b)"};
  const std::string text = "Сервер 1.2.3.4 и 日本 5.6.7.8, ещё 9.9.9.9";
  std::vector<Span> expected;
  for (std::string_view ip : {"1.2.3.4", "5.6.7.8", "9.9.9.9"}) {
    const std::size_t at = text.find(ip);
    expected.push_back({at, at + ip.size()});
  }
  EXPECT_EQ(all_spans(ipv4, text), expected);
  EXPECT_EQ(ipv4.count_matches(text), 3u);
}

TEST(Regex, EmptyMatchesStepWholeCharacters) {
  // After an empty match the next search starts at the same offset, but an
  // empty match there is skipped by one character.
  EXPECT_THAT(all_spans(Regex("a*"), "baaa"), ElementsAre(Span{0, 0}, Span{1, 4}));
  // The empty pattern on 日é: 日 is 3 bytes and é is 2, so the empty matches fall at 0, 3 and 5,
  // never inside a character.
  EXPECT_THAT(all_spans(Regex(""), "日é"), ElementsAre(Span{0, 0}, Span{3, 3}, Span{5, 5}));
  // x* on üx: after the empty match at 0, the search moves past ü's two bytes to 2, where x
  // matches as 2..3. No empty match is reported at 3, right after that match.
  EXPECT_THAT(all_spans(Regex("x*"), "üx"), ElementsAre(Span{0, 0}, Span{2, 3}));
  // With |a on "a", leftmost-first picks the empty branch at 0. Skipping it steps a whole
  // character to 1, so the "a" branch is never reported.
  EXPECT_THAT(all_spans(Regex("|a"), "a"), ElementsAre(Span{0, 0}, Span{1, 1}));
  EXPECT_THAT(all_spans(Regex("(?m)^"), "a\nb\n"), ElementsAre(Span{0, 0}, Span{2, 2}, Span{4, 4}));
  // The empty matches lie at bytes 0, 1 and 3, around "a" and the two-byte é, and each gets the
  // replacement.
  EXPECT_EQ(Regex("").replace_all("aé", "-"), "-a-é-");
}

TEST(Regex, FindFromOffsetKeepsContextBeforeIt) {
  const Regex word_start{R"(\bfoo)"};
  // The search starts at 1 but still sees x before it, so foo at 1 has no boundary and the match
  // is the one at 5.
  const std::optional<Match> match = word_start.find("xfoo foo", 1);
  ASSERT_TRUE(match);
  EXPECT_EQ(match->start(), 5u);
  EXPECT_FALSE(word_start.find("xfoo foo", 6));
  // Offset 2 lies just after é's two bytes, and the look-behind can still read é before it.
  EXPECT_TRUE(Regex("(?<=é)x").find("éx", 2).has_value());
  // An offset inside a character (1 in é) or past the end throws. The end itself (2 in "ab") is
  // allowed and just finds nothing.
  EXPECT_THROW(word_start.find("é", 1), std::out_of_range);
  EXPECT_THROW(word_start.find("ab", 3), std::out_of_range);
  EXPECT_FALSE(word_start.find("ab", 2));
}

TEST(Regex, CapturesByIndexAndName) {
  // Three groups, two named in the two naming syntaxes; the port group is optional and unnamed.
  const Regex address{R"((?P<user>[\w.]+)@(?<host>[\w.]+)(?::(\d+))?)"};
  EXPECT_EQ(address.capture_count(), 3u);
  EXPECT_EQ(address.group_index("host"), 2u);
  EXPECT_EQ(address.group_index("port"), std::nullopt);

  const std::string subject = "mail zoë@exämple.org now";
  const std::optional<Match> match = address.find(subject);
  ASSERT_TRUE(match);
  EXPECT_EQ(match->text(), "zoë@exämple.org");
  EXPECT_EQ(match->group("user"), "zoë");
  EXPECT_EQ(match->group(2), "exämple.org");
  // Byte span: "mail " is 5 bytes and zoë is 4, because ë takes two, so the user group runs from 5
  // to 9.
  EXPECT_EQ(match->group_span(1), (Span{5, 9}));
  EXPECT_FALSE(match->has_group(3));
  // An unset group reads as empty text but has no span. An unknown name or an index past the count
  // throws.
  EXPECT_EQ(match->group(3), "");
  EXPECT_EQ(match->group_span(3), std::nullopt);
  EXPECT_THROW(match->group("port"), std::out_of_range);
  EXPECT_THROW(match->group(4), std::out_of_range);
}

TEST(Regex, AlternationIsLeftmostFirst) {
  // The first alternative that matches wins even when a later one would be longer.
  EXPECT_THAT(all_texts(Regex("sam|samwise"), "samwise"), ElementsAre("sam"));
  EXPECT_THAT(all_texts(Regex("a|ab|abc"), "abc abc"), ElementsAre("a", "a"));
}

TEST(Regex, ReplaceAllLiteralAndComputed) {
  const Regex digits{R"(\d+)"};
  // A string replacement is literal: $1 is not expanded to a group.
  EXPECT_EQ(digits.replace_all("a1b22c", "$1"), "a$1b$1c");
  EXPECT_EQ(digits.replace_all("none", "x"), "none");
  EXPECT_EQ(digits.replace_all("a1b22c",
                               [](const Match& m) { return "<" + std::string(m.text()) + ">"; }),
            "a<1>b<22>c");
  // (?s) lets .*? cross the line feed and (?i) matches SCRIPT. Lazy repetition ends each match at
  // the first closing tag, so the two blocks are replaced separately.
  const Regex tag{R"((?is)<script[^>]*>.*?</script>)"};
  EXPECT_EQ(tag.replace_all("x<SCRIPT a=1>\nvar y;</script>y<script></script>", " "), "x y ");
}

TEST(Regex, VisitorCanStopAndNest) {
  const Regex word{R"(\w+)"};
  const Regex vowel{"[aeiouаеиоу]"};
  std::vector<std::size_t> vowels;
  // The visitor runs a second regex inside itself and returns false after the third word, so
  // "four" is never visited. For example, один counts о and и, and "two" counts o.
  word.for_each_match("один two three four", [&](const Match& m) {
    vowels.push_back(vowel.count_matches(m.text()));  // nested search on the same thread
    return vowels.size() < 3;
  });
  EXPECT_THAT(vowels, ElementsAre(2u, 1u, 2u));
}

TEST(Regex, InvalidUtf8SubjectIsABarrierNotAnError) {
  // The ill-formed bytes are a stray 0xFF, a lead byte 0xC3 followed by "(" instead of a
  // continuation byte, and a three-byte sequence cut short at the end.
  const std::string subject =
      "abc\xFF"
      "déf\xC3(x\xE2\x82";
  // No match crosses an ill-formed byte, even for [^z]+, which takes any character. Matching
  // resumes right after the bad byte, so "(x" survives.
  EXPECT_THAT(all_texts(Regex(R"(\w+)"), subject), ElementsAre("abc", "déf", "x"));
  EXPECT_THAT(all_texts(Regex("[^z]+"), subject), ElementsAre("abc", "déf", "(x"));
  // The dot does not match the 0xFF between c and d.
  EXPECT_FALSE(Regex("c.d").is_match(subject));
  // The ill-formed bytes on both sides of déf count as non-word characters for \b.
  EXPECT_TRUE(Regex(R"(\bdéf\b)").is_match(subject));
  EXPECT_EQ(Regex("").count_matches(subject), 12u);
  EXPECT_EQ(Regex("x").replace_all(subject, "y"),
            "abc\xFF"
            "déf\xC3(y\xE2\x82");
  // A subject with ill-formed bytes is still searched from offset 0 rather than refused.
  EXPECT_TRUE(Regex("^abc").find(subject, 0));
}

TEST(Regex, MatchAtOnlyMatchesAtItsStart) {
  const Regex link{R"(\bhttps?://\S+)"};
  const std::string subject =
      "xhttp://a \xE2\x82 http://b http://c";  // an ill-formed sequence between
  // match_at is anchored at the offset. At 1, http is preceded by x so \b fails, and at 0, x does
  // not start a link.
  EXPECT_FALSE(link.match_at(subject, 1));
  EXPECT_FALSE(link.match_at(subject, 0));
  const std::optional<Match> match = link.match_at(subject, 13);
  ASSERT_TRUE(match);
  EXPECT_EQ(match->text(), "http://b");
  std::vector<std::string> from_start;
  // Iterating from 13 skips the earlier text and finds both later links.
  link.for_each_match(subject, 13, [&](const Match& m) { from_start.emplace_back(m.text()); });
  EXPECT_THAT(from_start, ElementsAre("http://b", "http://c"));
  EXPECT_THROW(link.match_at(subject, 11), std::out_of_range);  // inside the sequence's character
}

TEST(Regex, CatastrophicBacktrackingHitsTheLimitAndReportsNoMatch) {
  // Nested repetition against 64 a's and a b backtracks exponentially. Each of the two calls hits
  // the limit once, adds one to the shared counter, and reports no match instead of failing.
  const Regex nested{"(a+)+$"};
  const std::string subject = std::string(64, 'a') + "b";
  const std::uint64_t hits_before = Regex::limit_hit_count();
  EXPECT_FALSE(nested.is_match(subject));
  EXPECT_TRUE(nested.find_all(subject).empty());
  EXPECT_EQ(Regex::limit_hit_count(), hits_before + 2);
  // The same pattern on a harmless subject still matches.
  EXPECT_TRUE(nested.is_match("xaaa"));
}

TEST(Regex, DeepRecursionFallsBackAndNeverCrashes) {
  // Each repetition of a group with alternatives needs a backtracking frame.
  const Regex alternating{"^(?:a|b)*c$"};
  // Two million repetitions of the group. The call must finish whatever it returns, and the engine
  // must still answer correctly on short input afterwards.
  const std::string long_subject = std::string(2'000'000, 'a') + "c";
  EXPECT_NO_FATAL_FAILURE((void)alternating.is_match(long_subject));
  EXPECT_TRUE(alternating.is_match("ababc"));
}

TEST(Regex, LongLazyScansStayWithinTheLimit) {
  // A lazy .*? over five million characters must still reach the closing tag without being cut off
  // by the limit.
  const std::string page = "<p>" + std::string(5'000'000, 'x') + "</p>";
  const std::optional<Match> match = Regex("(?is)<p[^>]*>(.*?)</p>").find(page);
  ASSERT_TRUE(match);
  EXPECT_EQ(match->group(1).size(), 5'000'000u);
}

TEST(Regex, CompileErrorsNameThePattern) {
  // The rejected patterns are an unclosed group, reversed counts, negated and unknown POSIX names,
  // a nested class, class intersection and the (?u) flag. Each error message quotes the pattern.
  for (const char* bad : {"(unclosed", "a{2,1}", "[[:^alpha:]]", "[[:vowel:]]", "[a[bc]]",
                          "[a-z&&[^aeiou]]", "(?u)x"}) {
    try {
      Regex regex{bad};
      ADD_FAILURE() << "compiled: " << bad;
    } catch (const RegexError& error) {
      EXPECT_THAT(error.what(), HasSubstr(std::string("\"") + bad + "\"")) << bad;
    }
  }
}

TEST(Regex, EscapeMatchesTheTextLiterally) {
  // The name holds metacharacters of every kind, plus blanks and # that (?x) would otherwise treat
  // as layout and a comment.
  const std::string name = "Agent.Tesla (v2) [x] #1 $ ^ a|b ~&-";
  for (const std::string& prefix : {std::string(), std::string("(?x)"), std::string("(?i)")}) {
    const Regex literal{prefix + "^" + Regex::escape(name) + "$"};
    EXPECT_TRUE(literal.is_match(name)) << prefix;
    EXPECT_FALSE(literal.is_match("AgentXTesla (v2) [x] #1 $ ^ a|b ~&-")) << prefix;
  }
  // Escaped text also works inside brackets: the class holds exactly a, -, z and ], so the "-"
  // forms no range.
  const Regex in_class{"^[" + Regex::escape("a-z]") + "]+$"};
  EXPECT_TRUE(in_class.is_match("-]a"));
  EXPECT_FALSE(in_class.is_match("b"));
}

TEST(RegexSet, ReportsWhichPatternsMatch) {
  // matches lists the indices of the patterns that hit, in order. Pattern 0 misses "Cookie"
  // because it has no case folding.
  const RegexSet set{R"(\bcookie\b)", R"((?i)consent)", R"(\d{4})"};
  EXPECT_EQ(set.size(), 3u);
  EXPECT_THAT(set.matches("Cookie CONSENT 2024"), ElementsAre(1u, 2u));
  EXPECT_TRUE(set.is_match("a cookie"));
  EXPECT_FALSE(set.is_match("nothing here"));
  EXPECT_THAT(set.matches(""), ElementsAre());
  // One bad pattern makes the whole set fail to build.
  EXPECT_THROW(RegexSet({"ok", "(bad"}), RegexError);
}

TEST(Regex, SharedBetweenThreads) {
  // One static Regex is used by eight threads at once. Thread t builds a text with t+1 digests
  // separated by ü, so each count must be exactly t+1.
  static const Regex hash{R"(\b[a-fA-F0-9]{64}\b)"};
  const std::string digest(64, 'a');
  std::vector<std::size_t> counts(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < counts.size(); ++t) {
    threads.emplace_back([&, t] {
      std::string text;
      for (std::size_t i = 0; i <= t; ++i) text += "x " + digest + " ü ";
      for (int round = 0; round < 200; ++round) counts[t] = hash.count_matches(text);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t t = 0; t < counts.size(); ++t) EXPECT_EQ(counts[t], t + 1);
}

}  // namespace
}  // namespace zelvo
