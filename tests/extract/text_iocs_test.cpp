/*
 * Tests extract_and_store_iocs end to end on a test item database. Each case feeds one text for
 * one item, then checks the returned count and the (type, value) rows of iocs, read back in id
 * order. The case tables cover refanging, filtering of addresses and links, digests by length,
 * Unicode word boundaries, and invisible characters in and around links and digests. Further tests
 * cover repeats, a second item, timestamps, and failed inserts inside a transaction. The last
 * tests check the step order of refang_free_text and how find_text_iocs handles long runs.
 */
#include "extract/text_iocs.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/db/database.hpp"
#include "extract/item_database.hpp"
#include "extract/refang.hpp"

namespace zelvo::extract {
namespace {

using Row = std::pair<std::string, std::string>;  // type, value
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Hex strings of 32, 40 and 64 digits, the lengths that the expected rows file as md5, sha1 and
// sha256.
constexpr std::string_view kMd5 = "d41d8cd98f00b204e9800998ecf8427e";
constexpr std::string_view kSha1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
constexpr std::string_view kSha256 =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// Passed as the first-seen time; one test checks that it is written to first_seen_at unchanged.
constexpr std::string_view kNow = "2024-05-01T10:00:00+00:00";

// Turns a view into a std::string so the digest constants can be joined with "+".
std::string s(std::string_view text) { return std::string(text); }

struct Case {
  const char* name;
  std::string text;
  std::vector<Row> rows;  // in storing order
  // The value extract_and_store_iocs returns. It counts every occurrence found, so it can exceed
  // the number of rows: the repeats case expects 2 with one row.
  std::size_t count;
};

class TextIocsTest : public ::testing::Test {
 protected:
  // Reads type and value back in id order, which the tables treat as the order of insertion.
  std::vector<Row> rows() {
    db::Statement select = conn_.prepare("SELECT type, value FROM iocs ORDER BY id");
    std::vector<Row> found;
    while (select.step()) found.emplace_back(select.column_text(0), select.column_text(1));
    return found;
  }

  // Runs each case on an empty table.
  void expect_cases(const std::vector<Case>& table) {
    for (const Case& c : table) {
      SCOPED_TRACE(c.name);
      // Clearing iocs keeps the cases independent, because a value already stored for the item
      // would not be inserted again.
      conn_.exec("DELETE FROM iocs");
      EXPECT_EQ(extract_and_store_iocs(conn_, item_, c.text, kNow), c.count);
      EXPECT_EQ(rows(), c.rows);
    }
  }

  testing::ItemDatabase database_;
  db::Connection& conn_ = database_.conn;
  // Members are initialised in declaration order, so database_ and conn_ exist before this item is
  // added.
  const std::int64_t item_ = database_.add_item({.item_url = "https://news.example/a"});
};

// In every case the expected rows come grouped by pass: addresses, then md5, sha1 and sha256
// digests, then links, each group in order of first occurrence. This holds even where a link comes
// before an address in the text. Digests keep their case, so upper-case and lower-case forms
// become separate rows, and a run glued to a letter, a digit or "_" is no digest.
std::vector<Case> cases() {
  return {
      {"empty", "", {}, 0},
      {"defanged link and address",
       "C2 at hxxps://evil[.]example/gate.php and 45(.)33(.)2[dot]1 today",
       {{"ip", "45.33.2.1"}, {"url", "https://evil.example/gate.php"}},
       2},
      {"upper-case defang forms stay, upper-case scheme is no link",
       "HXXPS://evil.example/x 45[DOT]33[DOT]2[DOT]1 HTTPS://evil.example/y",
       {},
       0},
      {"brackets around a parenthesised dot refang twice",
       "8([.])8([.])4([.])4",
       {{"ip", "8.8.4.4"}},
       1},
      {"non-public ranges dropped, neighbours kept",
       "172.16.0.1 172.31.255.255 100.64.0.1 198.19.0.1 255.255.255.255 10.1.1.1 "
       "127.0.0.2 169.254.1.1 192.168.1.1 0.1.2.3 224.0.0.1 192.0.2.7 198.51.100.7 "
       "203.0.113.7 010.1.2.3 1.02.3.4 "
       "172.32.0.1 100.128.0.1 198.20.0.1 192.0.3.1 192.0.0.5 172.15.0.1",
       {{"ip", "172.32.0.1"},
        {"ip", "100.128.0.1"},
        {"ip", "198.20.0.1"},
        {"ip", "192.0.3.1"},
        {"ip", "192.0.0.5"},
        {"ip", "172.15.0.1"}},
       6},
      {"first four numbers of a longer dotted run",
       "build 5.4.3.2.1 and 1.2.3.999",
       {{"ip", "5.4.3.2"}},
       1},
      {"closing punctuation taken off",
       "(see https://evil.example/a/b). And 'https://evil.example/c,d]'.",
       {{"url", "https://evil.example/a/b"}, {"url", "https://evil.example/c,d"}},
       2},
      {"a bare scheme is never stored", "the link was http://. or https://)", {}, 0},
      {"bare site addresses dropped",
       "https://evil.example/?q=1 https://evil.example https://evil.example/#top "
       "https://evil.example/x?q=1",
       {{"url", "https://evil.example/x?q=1"}},
       1},
      {"noise hosts and their subdomains dropped, look-alikes kept",
       "https://schema.org/Article https://cdn.schema.org/x https://myschema.org/x "
       "https://www.googletagmanager.com/ns.html https://learn.microsoft.com/en-us/x "
       "https://notdisqus.com/embed",
       {{"url", "https://myschema.org/x"}, {"url", "https://notdisqus.com/embed"}},
       2},
      {"local hosts dropped",
       "http://localhost:8080/admin http://127.0.0.1/x http://0x7f.1/y",
       {},
       0},
      {"links over 8 KiB are not stored; one cut at a control before its path is bare",
       "https://evil.example/" + std::string(8192, 'a') +
           " https://evil.example/\xE2\x80\xAE"
           "exe " +
           "https://evil.example/" + std::string(8192 - 21, 'b'),
       {{"url", "https://evil.example/" + std::string(8192 - 21, 'b')}},
       1},
      {"a link ends at a bidirectional control or a C1 character",
       "\xE2\x80\xABhttp://evil-rtl.com/a/b\xE2\x80\xAC and "
       "http://evil.example/payload.bin\xC2\x9B"
       "31m, "
       "see http://evil.example/x\xE2\x80\x8B. ",
       {{"url", "http://evil-rtl.com/a/b"},
        {"url", "http://evil.example/payload.bin"},
        {"url", "http://evil.example/x"}},
       3},
      {"asset folders and extensions dropped in any case",
       "https://evil.example/logo.PNG https://evil.example/ASSETS/x "
       "https://evil.example/wp-content/a https://evil.example/app.js "
       "https://evil.example/page.jsp https://evil.example/map.css.txt",
       {{"url", "https://evil.example/page.jsp"}, {"url", "https://evil.example/map.css.txt"}},
       2},
      {"asset folders are whole segments",
       "https://evil.example/a/Fonts/b https://evil.example/imgs/x https://evil.example/x/img "
       "https://evil.example//static//x",
       {{"url", "https://evil.example/imgs/x"}, {"url", "https://evil.example/x/img"}},
       2},
      {"unparsable link stored without filters",
       "http://[::1/style.css",
       {{"url", "http://[::1/style.css"}},
       1},
      {"address and link from one dotted-quad link",
       "GET http://45.33.2.1/bin.sh now",
       {{"ip", "45.33.2.1"}, {"url", "http://45.33.2.1/bin.sh"}},
       2},
      {"digests by length, in pass order, case kept",
       s(kSha256) + " " + s(kSha1) + " " + s(kMd5) + " " + "D41D8CD98F00B204E9800998ECF8427E",
       {{"md5", s(kMd5)},
        {"md5", "D41D8CD98F00B204E9800998ECF8427E"},
        {"sha1", s(kSha1)},
        {"sha256", s(kSha256)}},
       4},
      {"digest glued to a letter, digit or underscore is no digest",
       s("g").append(kMd5).append(" ").append(kMd5).append("_ ").append(kMd5).append("0 x").append(
           kSha256),
       {},
       0},
      {"repeats counted, stored once", s(kMd5) + " and again " + s(kMd5), {{"md5", s(kMd5)}}, 2},
  };
}

TEST_F(TextIocsTest, StoresWhatTheFiltersLetThrough) { expect_cases(cases()); }

// Links as a reader sees them: the invisible characters that break a link
// for chat and blog software are read through, a bidirectional control still
// ends it, and a link of which nothing is left after "://" is not stored.
std::vector<Case> broken_link_cases() {
  // U+200B, U+200C, U+200D, U+2060, U+FEFF and the soft hyphen are removed from a stored link.
  // U+200E or U+200F right after the scheme, or the C1 control U+0085, leaves no link, though the
  // address after U+200E is still found on its own. Outside a link a zero-width space is not read
  // through, so the last case finds neither the host nor the address.
  return {
      {"zero-width space right after the scheme",
       "panel: https://\u200Bevil-panel.example.com/login.php",
       {{"url", "https://evil-panel.example.com/login.php"}},
       1},
      {"joiners, word joiner, byte-order mark and soft hyphen inside",
       "http://evil\u200D.example/a\u200Cb https://ev\u2060il.example/\uFEFFc "
       "https://evil-pa\u00ADnel.example/d",
       {{"url", "http://evil.example/ab"},
        {"url", "https://evil.example/c"},
        {"url", "https://evil-panel.example/d"}},
       3},
      {"a left-to-right mark after the scheme leaves no link, the address stays",
       "http://\u200E185.220.101.47/drop.php",
       {{"ip", "185.220.101.47"}},
       1},
      {"a right-to-left mark or a C1 control right after the scheme",
       "https://\u200Fevil.example/x http://\xC2\x85"
       "evil.example/y",
       {},
       0},
      {"a joiner before a bidirectional control is read through, the control ends the link",
       "https://evil.example/a\u200B\u202Eexe.pdf",
       {{"url", "https://evil.example/a"}},
       1},
      {"joiners outside links stay", "evil\u200B.example 45.33.\u200B2.1", {}, 0},
  };
}

TEST_F(TextIocsTest, ReadsLinksThroughInvisibleJoiners) { expect_cases(broken_link_cases()); }

// An invisible joiner glued between a link and a value of its own (a new
// link, an address, a digest) separates them: the link ends there and the
// value is found. A joiner that breaks a link elsewhere is still read
// through.
std::vector<Case> joiner_before_value_cases() {
  const std::string zwsp = "\u200B";
  // A joiner ends the link when what follows stands as a value on its own: a full-length digest,
  // another scheme or a whole address. A bare site cut this way is dropped, and the ldap link adds
  // only its address. An eight-digit hex run, a port or a path piece after the joiner stays in the
  // link.
  return {
      {"a digest after a zero-width space",
       "https://login.example.ru/auth" + zwsp + s(kMd5),
       {{"md5", s(kMd5)}, {"url", "https://login.example.ru/auth"}},
       2},
      {"a bare site, then a digest",
       "https://login.example.ru" + zwsp + s(kMd5),
       {{"md5", s(kMd5)}},
       1},
      {"two links",
       "https://a.example/x" + zwsp + "https://b.example/y",
       {{"url", "https://a.example/x"}, {"url", "https://b.example/y"}},
       2},
      {"a link of another scheme after a word joiner",
       "https://a.example/x\u2060ldap://45.83.193.150:1389/Exploit",
       {{"ip", "45.83.193.150"}, {"url", "https://a.example/x"}},
       2},
      {"an address after a zero-width joiner and a byte-order mark",
       "http://evil.example/gate.php\u200D\uFEFF45.33.32.156 next",
       {{"ip", "45.33.32.156"}, {"url", "http://evil.example/gate.php"}},
       2},
      {"a digest after a soft hyphen",
       "https://evil.example/dl\u00AD" + s(kSha256),
       {{"sha256", s(kSha256)}, {"url", "https://evil.example/dl"}},
       2},
      {"a joiner right after the scheme still joins an address host",
       "http://\u200B45.33.32.156/x",
       {{"ip", "45.33.32.156"}, {"url", "http://45.33.32.156/x"}},
       2},
      {"short hex, a port and a path after a joiner still join",
       "https://evil.example/dl/" + zwsp + "d41d8cd9/x https://evil.example:" + zwsp +
           "8443/y https://evil.example/a." + zwsp + "php",
       {{"url", "https://evil.example/dl/d41d8cd9/x"},
        {"url", "https://evil.example:8443/y"},
        {"url", "https://evil.example/a.php"}},
       3},
  };
}

TEST_F(TextIocsTest, AJoinerBeforeAValueOfItsOwnEndsTheLink) {
  expect_cases(joiner_before_value_cases());
}

// Invisible characters that break no value: one after a mark of a link's
// path wraps the link, one between a character and a value (a link's end
// among them) parts them as a space would, one splitting a digest or a
// defang bracket is read through.
std::vector<Case> invisible_break_cases() {
  const std::string zwsp = "\u200B";
  const std::string half_a = s(kSha256.substr(0, 32));
  const std::string half_b = s(kSha256.substr(32));
  // half_a and half_b are the first and last 32 digits of the SHA-256 constant, rejoined across a
  // zero-width space in one case. After a "/" or "=" the joiner is read through, and the digest or
  // address there is also stored on its own, so both rows appear. After a plain path character the
  // link ends at the joiner instead.
  return {
      {"after a slash of the path, a digest",
       "https://www.virustotal.com/gui/file/" + zwsp + s(kSha256),
       {{"sha256", s(kSha256)}, {"url", "https://www.virustotal.com/gui/file/" + s(kSha256)}},
       2},
      {"after a slash of the path, an address",
       "https://a.example/fwd/" + zwsp + "185.220.101.48/x.php",
       {{"ip", "185.220.101.48"}, {"url", "https://a.example/fwd/185.220.101.48/x.php"}},
       2},
      {"after an equals sign of the query, a digest",
       "https://a.example/q?h=\u2060" + s(kMd5),
       {{"md5", s(kMd5)}, {"url", "https://a.example/q?h=" + s(kMd5)}},
       2},
      {"after a slash of the path, a new link",
       "https://a.example/x/" + zwsp + "https://b.example/y",
       {{"url", "https://a.example/x/"}, {"url", "https://b.example/y"}},
       2},
      {"a non-joiner between a link and a digest",
       "https://login.example.ru/auth\u200C" + s(kMd5),
       {{"md5", s(kMd5)}, {"url", "https://login.example.ru/auth"}},
       2},
      {"a joiner between a label and an address",
       "Seen:\u200D185.220.101.48",
       {{"ip", "185.220.101.48"}},
       1},
      {"a SHA-256 split at its middle",
       "sample " + half_a + zwsp + half_b + " seen",
       {{"sha256", s(kSha256)}},
       1},
      {"a SHA-1 split by a soft hyphen",
       s(kSha1.substr(0, 12)) + "\u00AD" + s(kSha1.substr(12)),
       {{"sha1", s(kSha1)}},
       1},
      {"defang brackets with joiners inside",
       "45[\u200B.]77[.]12[.\uFEFF]9 hxxps://update-check(\u200D.)net/v2/ping",
       {{"ip", "45.77.12.9"}, {"url", "https://update-check.net/v2/ping"}},
       2},
  };
}

// A joiner never glues the digits of an address to hex digits: the address
// stays, and the run that is no digest is none.
std::vector<Case> address_beside_hex_cases() {
  const std::string hex = s(kSha256);
  std::vector<Case> cases;
  // Each length is one digit short of a digest: 31, 39 and 63 against 32, 40 and 64.
  for (const std::size_t digits : {31, 39, 63}) {
    cases.push_back({"an address, a joiner and one digit short of a digest",
                     "C2 185.31.0.2\u200B" + hex.substr(0, digits) + " seen",
                     {{"ip", "185.31.0.2"}},
                     1});
    // Here a word joiner comes before the address, and the full stop right after it is not taken
    // as part of the address.
    cases.push_back({"one digit short of a digest, a joiner and an address",
                     "C2 " + hex.substr(0, digits) + "\u2060185.31.0.25. Seen",
                     {{"ip", "185.31.0.25"}},
                     1});
  }
  return cases;
}

// Two halves of 32 digits glued by a joiner are one SHA-256 unless their
// label names MD5 (and not SHA-256): the few words before them on their
// line, or a short line before them.
std::vector<Case> joined_halves_cases() {
  const std::string md5_b = "5d41402abc4b2a76b9719d911017c592";
  // 32 digits, a zero-width space and 32 more. Under an MD5 label they give two md5 rows;
  // otherwise they give one sha256 row of the 64 digits with the joiner left out.
  const std::string halves = s(kMd5) + "\u200B" + md5_b;
  const std::vector<Row> two = {{"md5", s(kMd5)}, {"md5", md5_b}};
  const std::vector<Row> one = {{"sha256", s(kMd5) + md5_b}};
  // A label that names SHA-256 wins over one naming MD5. An MD5 far back on the same line, or on a
  // long line before, does not count as a label.
  return {
      {"after an MD5 label on their line", "MD5: " + halves, two, 2},
      {"under a short MD5 label line", "MD5 hashes of the samples:\n\n" + halves + "\n", two, 2},
      {"after a label naming SHA-256", "SHA-256: " + halves, one, 1},
      {"after a label naming both", "MD5 and SHA-256 of it: " + halves, one, 1},
      {"without a label", "the sample " + halves + " ran", one, 1},
      {"MD5 named far before on the line",
       "MD5 sums are listed below; the installer we saw on the host last week was " + halves, one,
       1},
      {"under a long line naming MD5",
       "The MD5 digests of both stages were shared with the other vendors on Monday.\n" + halves,
       one, 1},
  };
}

TEST_F(TextIocsTest, JoinersNeverGlueAnAddressToHexDigits) {
  expect_cases(address_beside_hex_cases());
}

TEST_F(TextIocsTest, JoinedHalvesAreTwoMd5sOnlyUnderAnMd5Label) {
  expect_cases(joined_halves_cases());
}

TEST_F(TextIocsTest, InvisibleCharactersBreakNoValue) { expect_cases(invisible_break_cases()); }

// What clings to the end of a link is taken off by Unicode class, unless it
// is a closing bracket that pairs with one inside the link.
std::vector<Case> clinging_punctuation_cases() {
  // Builds a single-link case; the shared name is filled in after the table.
  const auto one = [](std::string text, std::string value) {
    return Case{"", std::move(text), {{"url", std::move(value)}}, 1};
  };
  // Curly quotes, the ellipsis, guillemets, full-width marks and ASCII sentence marks are trimmed
  // from the end. A closing bracket stays when it pairs with an opener inside the link, so the
  // Conficker link keeps "(worm)", and one of the two 」 stays. "&" and "/" are kept. U+05F3 stays
  // after a Hebrew or Latin letter but not after a digit. A right single quote is trimmed together
  // with an "s" that follows it.
  std::vector<Case> table = {
      one("\u201Chttps://evil.example/payload.php\u201D", "https://evil.example/payload.php"),
      one("\u2018https://evil.example/a\u2019", "https://evil.example/a"),
      one("read https://evil.example/cut\u2026", "https://evil.example/cut"),
      one("\u00ABhttps://evil.example/b\u00BB", "https://evil.example/b"),
      one("\uFF08https://evil.example/c\uFF09\u3002", "https://evil.example/c"),
      one("https://evil.example/d\uFF01", "https://evil.example/d"),
      one("https://evil.example/e;", "https://evil.example/e"),
      one("https://evil.example/f:", "https://evil.example/f"),
      one("https://evil.example/g!", "https://evil.example/g"),
      one("https://evil.example/h?", "https://evil.example/h"),
      one("**https://evil.example/i**", "https://evil.example/i"),
      one("`https://evil.example/j`", "https://evil.example/j"),
      one("[the panel](https://evil.example/k)", "https://evil.example/k"),
      one("https://en.wikipedia.org/wiki/Conficker_(worm)",
          "https://en.wikipedia.org/wiki/Conficker_(worm)"),
      one("(see https://en.wikipedia.org/wiki/Conficker_(worm)).",
          "https://en.wikipedia.org/wiki/Conficker_(worm)"),
      one("https://evil.example/\u300Cx\u300D\u300D", "https://evil.example/\u300Cx\u300D"),
      one("https://evil.example/x?q=1&", "https://evil.example/x?q=1&"),
      one("https://evil.example/dl/", "https://evil.example/dl/"),
      // Marks that belong to the word before them stay; sentence marks go.
      one("https://he.wikipedia.org/wiki/\u05D2\u05F3",
          "https://he.wikipedia.org/wiki/\u05D2\u05F3"),
      one("https://he.wikipedia.org/wiki/\u05D2\u05F3.",
          "https://he.wikipedia.org/wiki/\u05D2\u05F3"),
      one("https://he.wikipedia.org/wiki/\u05E6\u05D4\u05F4\u05DC\u05F4 ",
          "https://he.wikipedia.org/wiki/\u05E6\u05D4\u05F4\u05DC\u05F4"),
      one("https://hy.wikipedia.org/wiki/\u0561\u055E",
          "https://hy.wikipedia.org/wiki/\u0561\u055E"),
      one("https://evil.example/\u05D2\u05F3\u3002", "https://evil.example/\u05D2\u05F3"),
      one("https://evil.example/\u05D2\uFF1A", "https://evil.example/\u05D2"),
      one("https://evil.example/\u05D2\u0387", "https://evil.example/\u05D2"),
      one("https://evil.example/x\u05F3", "https://evil.example/x\u05F3"),
      one("https://evil.example/1\u05F3", "https://evil.example/1"),
      one("https://evil.example/caf\u00E9\u2019", "https://evil.example/caf\u00E9"),
      one("https://evil.example/payload.php\u2019s loader", "https://evil.example/payload.php"),
      one("https://evil.example/x\u2019s.", "https://evil.example/x"),
  };
  for (Case& c : table) c.name = "clinging punctuation";
  return table;
}

TEST_F(TextIocsTest, TakesClingingPunctuationOffByClass) {
  expect_cases(clinging_punctuation_cases());
}

// Word boundaries follow Unicode's word characters: footnote marks,
// fractions and circled digits next to an indicator leave it whole; letters,
// digits, "_", combining marks and joiners glued to it hide it.
std::vector<Case> boundary_cases() {
  const std::string ip = "185.220.101.1";
  const std::string url = "https://evil.example/gate";
  // Superscripts, fractions and circled digits are not word characters, so they leave a value
  // whole on either side. Combining marks, joiners, letters, digits and "_" glued on hide it. A
  // combining mark between two 32-digit runs makes one run that matches no digest.
  return {
      {"footnote marks after",
       ip + "¹ " + s(kMd5) + "² " + s(kSha1) + "³ " + s(kSha256) + "⁵",
       {{"ip", ip}, {"md5", s(kMd5)}, {"sha1", s(kSha1)}, {"sha256", s(kSha256)}},
       4},
      {"footnote marks before",
       "¹" + ip + " ²" + s(kMd5) + " ³" + url,
       {{"ip", ip}, {"md5", s(kMd5)}, {"url", url}},
       3},
      {"fractions and circled digits",
       "½" + ip + "¼ ①" + s(kMd5) + "⑳",
       {{"ip", ip}, {"md5", s(kMd5)}},
       2},
      {"combining marks glued on", ip + "\u0301 \u0301" + s(kMd5) + " x\u0308" + url, {}, 0},
      {"a combining mark between two digests joins them", s(kMd5) + "\u0301" + s(kMd5), {}, 0},
      {"joiners glued on", ip + "\u200D " + "\u200C" + s(kMd5) + " \u200D" + url, {}, 0},
      {"inside words", "x" + ip + " " + s(kMd5) + "g é" + url + " _" + s(kSha1) + " 7" + ip, {}, 0},
  };
}

TEST_F(TextIocsTest, WordBoundariesFollowUnicodeWordCharacters) { expect_cases(boundary_cases()); }

// Repeats are counted but reach the table once, in the order of their first
// occurrence.
TEST_F(TextIocsTest, RepeatsCountButAreInsertedOnce) {
  // Seven occurrences in all: the md5 three times, the address twice and the link twice, with the
  // defanged link refanging to the same value as the plain one. The rows come out as address,
  // digest, link, even though the digest comes first in the text.
  const std::string text = s(kMd5) + " 45.33.2.1 " + s(kMd5) + " hxxp://a[.]example/x 45.33.2.1 " +
                           "http://a.example/x " + s(kMd5);
  EXPECT_EQ(extract_and_store_iocs(conn_, item_, text, kNow), 7u);
  EXPECT_EQ(rows(), (std::vector<Row>{
                        {"ip", "45.33.2.1"}, {"md5", s(kMd5)}, {"url", "http://a.example/x"}}));
  // A second item gets its own three rows, so the rule of storing a value once holds per item, and
  // the count is again 7.
  const std::int64_t other = database_.add_item({.item_url = "https://news.example/b"});
  EXPECT_EQ(extract_and_store_iocs(conn_, other, text, kNow), 7u);
  db::Statement count = conn_.prepare("SELECT count(*) FROM iocs WHERE item_id = ?1");
  count.bind(1, other);
  ASSERT_TRUE(count.step());
  EXPECT_EQ(count.column_int64(0), 3);
}

TEST_F(TextIocsTest, ALongDefangedTextAfterAShortOneIsRefangedWhole) {
  EXPECT_EQ(extract_and_store_iocs(conn_, item_, "hxxp://a[.]example/x", kNow), 1u);
  std::string text;
  // After the short call, this text of 2000 links, each followed by a lone "(.)", must be refanged
  // in full. Each link then becomes its own row, 2001 with the earlier one.
  for (int i = 0; i < 2000; ++i) text += "hxxps://h" + std::to_string(i) + "[.]example/p (.) ";
  EXPECT_EQ(extract_and_store_iocs(conn_, item_, text, kNow), 2000u);
  EXPECT_EQ(rows().size(), 2001u);
  EXPECT_EQ(rows().back(), (Row{"url", "https://h1999.example/p"}));
}

TEST_F(TextIocsTest, SameTextTwiceAddsNoRowsAndCountsTheSame) {
  const std::string text = "hxxp://45.33.2.1/x " + s(kMd5) + " " + s(kMd5);
  // Four occurrences: the address in the link's host, the link, and the md5 twice.
  EXPECT_EQ(extract_and_store_iocs(conn_, item_, text, kNow), 4u);
  const std::vector<Row> first = rows();
  // A later first-seen time changes neither the count nor the stored types and values.
  EXPECT_EQ(extract_and_store_iocs(conn_, item_, text, "2030-01-01T00:00:00+00:00"), 4u);
  EXPECT_EQ(rows(), first);
}

TEST_F(TextIocsTest, WritesTheItemAndTheFirstSeenTimeVerbatim) {
  extract_and_store_iocs(conn_, item_, "45.33.2.1", kNow);
  db::Statement select = conn_.prepare("SELECT item_id, first_seen_at, ingested_at FROM iocs");
  ASSERT_TRUE(select.step());
  EXPECT_EQ(select.column_int64(0), item_);
  EXPECT_EQ(select.column_text(1), kNow);
  // This call leaves ingested_at NULL.
  EXPECT_TRUE(select.is_null(2));
}

TEST_F(TextIocsTest, FailedInsertsStillCountAndKeepTheTransaction) {
  db::Transaction transaction(conn_);
  // item_ + 1 names no added item, so both of these inserts fail. The count still reports 2, and
  // the open transaction stays usable: the next call and the commit succeed, and only that call's
  // row remains.
  EXPECT_EQ(extract_and_store_iocs(conn_, item_ + 1, "45.33.2.1 " + s(kMd5), kNow), 2u);
  EXPECT_EQ(extract_and_store_iocs(conn_, item_, "45.33.2.1", kNow), 1u);
  transaction.commit();
  EXPECT_EQ(rows(), (std::vector<Row>{{"ip", "45.33.2.1"}}));
}

TEST(FreeTextRefang, ReplacesInOrderOverTheWholeResult) {
  // The rows show the steps run one after another over the whole result. The scheme step comes
  // before the "[.]" step, which comes before the "(.)" step. Each step replaces non-overlapping
  // matches from left to right, and a later step sees what an earlier one produced.
  const std::pair<std::string_view, std::string_view> table[] = {
      {"plain text", "plain text"},
      {"hxxps://a[.]b hxxp://c(.)d e[dot]f", "https://a.b http://c.d e.f"},
      {"([.])", "."},    // "[.]" makes "(.)", which the next step replaces
      {"[(.)]", "[.]"},  // "(.)" makes "[.]" after its own step has run
      {"hxxhxxp://p://", "hxxhttp://p://"},
      {"HXXP://a[DOT]b", "HXXP://a[DOT]b"},
      {"[.][.](.)[dot]hxxps://", "....https://"},
      {"x[.]", "x."},
      {"[[.]]", "[.]"},              // what a step leaves is not searched by the same step again
      {"hxxps:/[.]/", "hxxps:/./"},  // the scheme step ran before the dot step
  };
  // Storage starts with unrelated, longer content to show that the result holds only the refanged
  // input.
  std::string storage = "left over from an earlier, much longer text";
  for (const auto& [input, expected] : table) {
    EXPECT_EQ(refang_free_text(input, storage), expected) << input;
  }
}

TEST(FreeTextRefang, CopiesNothingWhenNothingIsDefanged) {
  const std::string_view text = "https://a.example/x and [x] (y)";
  std::string storage;
  // When nothing needs replacing, the returned view points into the input itself.
  EXPECT_EQ(refang_free_text(text, storage).data(), text.data());
}

TEST(FindTextIocs, LeavesAdversarialRunsAlone) {
  // A 20000-letter run ending in a dot, and 5000 repeated labels, yield nothing.
  EXPECT_THAT(find_text_iocs(std::string(20000, 'A') + "."), IsEmpty());
  std::string labels;
  for (int i = 0; i < 5000; ++i) labels += "label.";
  EXPECT_THAT(find_text_iocs(labels), IsEmpty());
  // A long run of digits after a full address still leaves that address, made of the four leading
  // numbers.
  const std::string digits = "1.2.3.4." + std::string(100, '9');
  EXPECT_THAT(find_text_iocs(digits), ElementsAreArray({TextIoc{"ip", "1.2.3.4"}}));
}

}  // namespace
}  // namespace zelvo::extract
