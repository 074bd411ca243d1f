// The side text of a container: code blocks keep their lines however the
// page draws them, a code highlighter's table is read without its line
// numbers, and values that a table cell wraps for its layout read whole.

#include "common/html/side_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/html/css_selector.hpp"

namespace zelvo::html {
namespace {

// One side_text case: body becomes the article's content, expected is the exact side text, and
// parts defaults to SideParts::all, so only code_only cases set it.
struct SideCase {
  std::string name;
  std::string body;  // the inside of the article element
  std::string expected;
  SideParts parts = SideParts::all;
};

// Wraps body in a complete page with one article; select_first is dereferenced unchecked because
// the wrapper always writes that article.
std::string side_text_of(const std::string& body, SideParts parts) {
  const Document document =
      Document::parse("<!DOCTYPE html><html><body><article>" + body + "</article></body></html>");
  return side_text(*select_first(document, Selector("article")), parts);
}

// EXPECT_EQ keeps going after a failure, so every case runs, and the streamed name shows which one
// failed.
void expect_cases(const std::vector<SideCase>& cases) {
  for (const SideCase& c : cases) {
    EXPECT_EQ(side_text_of(c.body, c.parts), c.expected) << c.name;
  }
}

// A SyntaxHighlighter-style table: a gutter cell of numbers, a div per line,
// a code element per token, indentation in no-break spaces.
const std::string kGutterTable =
    "<div class=\"syntaxhighlighter\"><table><tbody><tr>"
    "<td class=\"gutter\"><div class=\"line\">1</div><div class=\"line\">2</div>"
    "<div class=\"line\">3</div><div class=\"line\">4</div></td>"
    "<td class=\"code\"><div class=\"container\">\n"
    "<div class=\"line\"><code class=\"keyword\">rule</code> <code class=\"plain\">T</code></div>\n"
    "<div class=\"line\"><code class=\"plain\">{</code></div>\n"
    "<div class=\"line\"><code class=\"spaces\">&nbsp;&nbsp;</code><code>condition:</code> "
    "<code>true</code></div>\n"
    "<div class=\"line\"><code class=\"plain\">}</code></div>\n"
    "</div></td></tr></tbody></table></div>";

// A highlight.js line-number table: a row per line, the numbers drawn by
// style from an attribute.
const std::string kRowPerLineTable =
    "<pre><code class=\"hljs\"><table class=\"hljs-ln\"><tbody>"
    "<tr><td class=\"hljs-ln-numbers\"><div data-line-number=\"1\"></div></td>"
    "<td class=\"hljs-ln-code\"><span class=\"hljs-attr\">title:</span> T</td></tr>"
    "<tr><td class=\"hljs-ln-numbers\"><div data-line-number=\"2\"></div></td>"
    "<td class=\"hljs-ln-code\"><span class=\"hljs-attr\">detection:</span></td></tr>"
    "<tr><td class=\"hljs-ln-numbers\"><div data-line-number=\"3\"></div></td>"
    "<td class=\"hljs-ln-code\">  condition: x</td></tr>"
    "</tbody></table></code></pre>";

// In code blocks a written line feed stays, and each br gives one line feed. A line feed written
// right after a br (including br / and \r\n) adds nothing, so only "<br><br>" makes an empty line.
// A div per line ends its line, which gives the trailing line feed in "a: 1\nb: 2\n", and
// whitespace or markup between such divs adds no blank line. &nbsp; indentation reads as plain
// spaces, inline elements join with no separator, and wbr adds nothing.
TEST(SideText, CodeKeepsItsLines) {
  expect_cases({
      {"lines written as they are",
       "<pre><code>rule A\n{\n  condition:\n    true\n}\n</code></pre>",
       "rule A\n{\n  condition:\n    true\n}\n"},
      {"br separates the lines of a code element",
       "<pre><code>rule A<br>{<br>  condition:<br>    true<br>}</code></pre>",
       "rule A\n{\n  condition:\n    true\n}"},
      {"br in spans of a pre", "<pre><span>title: T</span><br><span>level: high</span></pre>",
       "title: T\nlevel: high"},
      {"a line feed written after a br is not a second break",
       "<pre>a: 1<br>\nb: 2<br />\r\nc: 3<br><br>d: 4</pre>", "a: 1\nb: 2\nc: 3\n\nd: 4"},
      {"a div per line", "<pre><div>a: 1</div><div>b: 2</div></pre>", "a: 1\nb: 2\n"},
      {"a div per line that ends its own line, markup between lines",
       "<code>\n<div>a: 1\n</div>\n  <div>b: 2</div>\n<p>c: 3</p></code>", "a: 1\nb: 2\nc: 3\n"},
      {"no-break spaces indent", "<pre>{<br>&nbsp;&nbsp;x</pre>", "{\n  x"},
      {"inline markup joins", "<pre><b>al</b><i>ert</i> tcp</pre>", "alert tcp"},
      {"wbr breaks nothing", "<pre>abc<wbr>def</pre>", "abcdef"},
  });
}

TEST(SideText, HighlighterTablesAreReadByRowWithoutLineNumbers) {
  expect_cases({
      {"gutter cell and a div per line", kGutterTable, "rule T\n{\n  condition: true\n}\n"},
      {"a row per line inside a code block", kRowPerLineTable,
       "title: T\ndetection:\n  condition: x\n"},
      {"a row per line with its numbers written, code marked by class",
       "<table><tr><td>1</td><td class=\"code\">alert tcp any any -&gt; any 80 (</td></tr>"
       "<tr><td>2</td><td class=\"code\">  msg:\"x\"; sid:1;)</td></tr></table>",
       "alert tcp any any -> any 80 (\n  msg:\"x\"; sid:1;)"},
      // A numbered indicator table is no code: each cell is read as before.
      {"numbered rows without code marks stay cells",
       "<table><tr><td>1</td><td>185.220.101.7</td></tr><tr><td>2</td><td>evil.example</td></tr>"
       "</table>",
       "1\n\n185.220.101.7\n\n2\n\nevil.example"},
      {"three columns stay cells",
       "<table><tr><td>1</td><td><code>a</code></td><td>b</td></tr></table>", "1\n\na\n\nb"},
      {"a highlighter among code only", kGutterTable, "rule T\n{\n  condition: true\n}\n",
       SideParts::code_only},
  });
}

TEST(SideText, CellsJoinWhatTheirLayoutWraps) {
  // Two 32-digit hex halves that together make one 64-digit value.
  const std::string half_a = "2c26b46b68ffc68ff99b453c1d304134";
  const std::string half_b = "13422d706483bfa0f98a5e886266e7ae";
  // Cases that join expect this 64-digit value. Line breaks join pieces that add up to one digest,
  // such as 20 + 24 + 20 digits, and join two halves of 32 only where the row label, the column
  // header or a dt names SHA-256. Under an MD5 label, or where a 64-digit run meets a 32-digit
  // one, the pieces keep their line feed.
  const std::string sha256 = half_a + half_b;
  // Two separate 32-digit values for the cases that must not merge into one 64-digit run.
  const std::string md5_a = "5d41402abc4b2a76b9719d911017c592";
  const std::string md5_b = "7d793037a0760186574b0282f2f435e7";
  // Builds a two-cell row, so every expectation starts with the label, an empty line, and then the
  // value's side text.
  const auto cell = [](const std::string& label, const std::string& value) {
    return "<table><tr><td>" + label + "</td><td>" + value + "</td></tr></table>";
  };
  // wbr, soft hyphens, zero-width spaces and joiners between digit runs vanish; between words, or
  // beside an address, they stay. A zero-width space between two 32-digit runs under MD5 becomes a
  // space. Links wrapped after a slash join, but a wbr or line that starts a new scheme, or a
  // plain word, stays apart. A table nested in a layout cell yields only its own cells, a
  // quotation puts its text nodes on separate lines, and a dd yields no dt. A division of lines is
  // code when some lines are indented and not when they are plain words; code_only leaves out
  // cells and such divisions.
  expect_cases({
      {"wbr after 32 digits", cell("hash", half_a + "<wbr>" + half_b), "hash\n\n" + sha256},
      {"soft hyphen", cell("hash", half_a + "&shy;" + half_b), "hash\n\n" + sha256},
      {"zero-width space", cell("hash", half_a + "\u200B" + half_b), "hash\n\n" + sha256},
      {"word joiner and zero-width joiner run", cell("hash", half_a + "\u2060\u200D" + half_b),
       "hash\n\n" + sha256},
      {"invisible characters between words stay", cell("a", "x \u200Bb"), "a\n\nx \u200Bb"},
      {"a zero-width space between two MD5 digests labelled MD5",
       cell("MD5", md5_a + "\u200B" + md5_b), "MD5\n\n" + md5_a + " " + md5_b},
      {"a zero-width space between an address and hex digits stays",
       cell("ip", "185.31.0.2\u200B" + sha256.substr(0, 39)),
       "ip\n\n185.31.0.2\u200B" + sha256.substr(0, 39)},
      {"a zero-width space between hex digits and an address stays",
       cell("ip", sha256.substr(0, 39) + "\u200B185.31.0.2"),
       "ip\n\n" + sha256.substr(0, 39) + "\u200B185.31.0.2"},
      {"line break inside a SHA-1", cell("h", "a94a8fe5ccb19ba61c4c<br>0873d391e987982fbbd3"),
       "h\n\na94a8fe5ccb19ba61c4c0873d391e987982fbbd3"},
      {"digest wrapped over three lines",
       cell("h", sha256.substr(0, 20) + "\n" + sha256.substr(20, 24) + "\n" + sha256.substr(44)),
       "h\n\n" + sha256},
      {"halves of 32 in a row that names SHA-256", cell("SHA-256", half_a + "<br>" + half_b),
       "SHA-256\n\n" + sha256},
      {"halves of 32 under a column that names SHA-256",
       "<table><tr><th>Name</th><th>sha256</th></tr><tr><td>x</td><td>" + half_a + "\n" + half_b +
           "</td></tr></table>",
       "Name\n\nsha256\n\nx\n\n" + sha256},
      {"two MD5 digests on two lines stay two", cell("MD5", md5_a + "<br>" + md5_b),
       "MD5\n\n" + md5_a + "\n" + md5_b},
      {"a digest and a longer run stay apart", cell("h", sha256 + "<br>" + md5_a),
       "h\n\n" + sha256 + "\n" + md5_a},
      {"link wrapped by wbr",
       cell("url", "hxxps://parcel-notice[.]com/<wbr>downloads/<wbr>invoice_2024.zip"),
       "url\n\nhxxps://parcel-notice[.]com/downloads/invoice_2024.zip"},
      {"link wrapped by line breaks", cell("url", "https://a.example/<br>track/<br>status.php"),
       "url\n\nhttps://a.example/track/status.php"},
      {"links one per line stay apart", cell("url", "https://a.example/<br>https://b.example/x"),
       "url\n\nhttps://a.example/\nhttps://b.example/x"},
      {"a sentence after a link stays apart", cell("url", "https://a.example/x<br>Payload"),
       "url\n\nhttps://a.example/x\nPayload"},
      {"cells of a table inside a layout cell are read one by one",
       "<table><tr><td><p>intro</p><table><tr><td>185.220.101.9</td></tr></table></td></tr>"
       "</table>",
       "185.220.101.9"},
      {"text nodes of a quotation keep their lines",
       "<blockquote>quoted <code>x</code></blockquote>", "quoted \nx"},
      {"cells are left out of code only", cell("h", "x") + "<pre>y</pre>", "y",
       SideParts::code_only},
      {"a line feed after a br is the markup's, no empty line",
       "<p>a: 1<br>\nb: 2<br>\r\n<span>c: 3</span></p>", "a: 1\nb: 2\nc: 3"},
      {"a wbr before a new link keeps the links apart",
       cell("url", "https://a.example/x.php<wbr>hxxps://b.example/y.php"),
       "url\n\nhttps://a.example/x.php\nhxxps://b.example/y.php"},
      {"halves of 32 in a description of a SHA-256 term",
       "<dl><dt>SHA-256</dt><dd>" + half_a + "<br>" + half_b + "</dd></dl>", sha256},
      {"two MD5 digests in a description of an MD5 term stay two",
       "<dl><dt>MD5</dt><dd>" + md5_a + "<br>" + md5_b + "</dd></dl>", md5_a + "\n" + md5_b},
      {"a division written in lines, some indented, is code",
       "<div>\n<div>rule a</div>\n<div>{</div><div>&nbsp;&nbsp;condition: true</div><div><br>"
       "</div><div>}</div></div>",
       "rule a\n{\n  condition: true\n\n}\n"},
      {"divisions of words without indentation are no code",
       "<div><div>By the lab</div><div>May 2024</div><div>Share</div></div>", ""},
      {"divisions written in lines are left out of code only",
       "<div><div>a</div><div>&nbsp;b</div><div>c</div></div>", "", SideParts::code_only},
  });
}

// A line after a link that ends open is joined only when it can be nothing
// but the rest of the link's path; a value of its own, or a word, stays on
// its line.
TEST(SideText, CellLinksTakeOnlyTheRestOfTheirPath) {
  // Puts value in the second cell of a row labelled url.
  const auto cell = [](const std::string& value) {
    return "<table><tr><td>url</td><td>" + value + "</td></tr></table>";
  };
  const struct {
    std::string name;
    std::string value;     // the cell's inside
    std::string expected;  // the cell's side text
  } cases[] = {
      {"a defanged host after a slash", "hxxps://evil-example[.]com/<br>second-evil[.]net",
       "hxxps://evil-example[.]com/\nsecond-evil[.]net"},
      {"a host after a slash", "https://evil-example.com/<br>second-evil.net",
       "https://evil-example.com/\nsecond-evil.net"},
      {"a host with a path after a slash", "https://a.example/<br>evil.com/gate.php",
       "https://a.example/\nevil.com/gate.php"},
      {"an address after a slash", "https://a.example/<br>185.220.101.7",
       "https://a.example/\n185.220.101.7"},
      {"a digest after a slash", "https://a.example/<br>5d41402abc4b2a76b9719d911017c592",
       "https://a.example/\n5d41402abc4b2a76b9719d911017c592"},
      {"a status word after an open query", "https://a.example/gate.php?id=<br>Active",
       "https://a.example/gate.php?id=\nActive"},
      {"a note in parentheses", "https://a.example/dl/<br>(offline)",
       "https://a.example/dl/\n(offline)"},
      {"a word after a hyphen", "https://a.example/track-<br>status",
       "https://a.example/track-\nstatus"},
      {"path pieces and a file name", "hxxps://parcel-track[.]net/<br>status/<br>check.php",
       "hxxps://parcel-track[.]net/status/check.php"},
      {"a file name after a hyphen", "https://a.example/invoice-<br>2024.zip",
       "https://a.example/invoice-2024.zip"},
      {"a query after a question mark", "https://a.example/gate.php?<br>id=7&t=2",
       "https://a.example/gate.php?id=7&t=2"},
      {"a file name with a query", "https://a.example/dl/<br>get.php?f=a",
       "https://a.example/dl/get.php?f=a"},
      {"a path then a host", "https://a.example/dl/<br>files/<br>evil.net",
       "https://a.example/dl/files/\nevil.net"},
      {"a rooted path", "https://a.example/dl/<br>/dev/shm/.x/kworkerd",
       "https://a.example/dl/\n/dev/shm/.x/kworkerd"},
      {"a Windows path", "https://a.example/dl/<br>C:\\Users\\Public\\svchost.exe",
       "https://a.example/dl/\nC:\\Users\\Public\\svchost.exe"},
      {"a path from a variable", "https://a.example/dl/<br>%APPDATA%\\upd.exe",
       "https://a.example/dl/\n%APPDATA%\\upd.exe"},
      {"a number", "https://a.example/dl/<br>#2", "https://a.example/dl/\n#2"},
      {"slash words", "https://a.example/dl/<br>443/tcp<br>N/A<br>HTTP/1.1",
       "https://a.example/dl/\n443/tcp\nN/A\nHTTP/1.1"},
      {"a path piece with a file name", "https://a.example/dl/<br>x86/a.zip",
       "https://a.example/dl/x86/a.zip"},
  };
  // In these cases a piece after an open slash joins only when it is a further path piece or a
  // file name, such as status/, check.php, get.php?f=a or x86/a.zip. A host, an address, a digest,
  // a rooted, Windows or variable path, a number, a note in parentheses or a slash word such as
  // 443/tcp stays on its own line. After a hyphen only a file name joins, after a bare ? the query
  // joins, and after ?id= a word stays. Once a host follows, joining stops: files/ joins but
  // evil.net does not.
  for (const auto& c : cases) {
    EXPECT_EQ(side_text_of(cell(c.value), SideParts::all), "url\n\n" + c.expected) << c.name;
  }
}

// Two halves of 32 digits are one SHA-256 only where the cell's labels (the
// header over its column, the label cells of its row) name SHA-256 and no
// other digest.
TEST(SideText, CellDigestHalvesFollowTheirOwnLabels) {
  // two is the cell read as written, on two lines; joined is the single 64-digit run expected
  // where only SHA-256 is named.
  const std::string md5_a = "5d41402abc4b2a76b9719d911017c592";
  const std::string md5_b = "7d793037a0760186574b0282f2f435e7";
  const std::string two = md5_a + "\n" + md5_b;
  const std::string joined = md5_a + md5_b;
  const struct {
    std::string name;
    std::string table;
    std::string expected;
  } cases[] = {
      {"a header naming both kinds",
       "<table><tr><th>Hashes (SHA-256 / MD5)</th></tr><tr><td>" + md5_a + "<br>" + md5_b +
           "</td></tr></table>",
       "Hashes (SHA-256 / MD5)\n\n" + two},
      {"a note of the row naming SHA-256",
       "<table><tr><th>Hash</th><th>Note</th></tr><tr><td>" + md5_a + "<br>" + md5_b +
           "</td><td>the SHA-256 of both is listed in the appendix below</td></tr></table>",
       "Hash\n\nNote\n\n" + two + "\n\nthe SHA-256 of both is listed in the appendix below"},
      {"another column's header naming SHA-256",
       "<table><tr><th>MD5</th><th>SHA-256</th></tr><tr><td>" + md5_a + "<br>" + md5_b +
           "</td><td>n/a</td></tr></table>",
       "MD5\n\nSHA-256\n\n" + two + "\n\nn/a"},
      {"a row label naming MD5 under a SHA-256 header",
       "<table><tr><th>Type</th><th>SHA-256</th></tr><tr><td>MD5</td><td>" + md5_a + "<br>" +
           md5_b + "</td></tr></table>",
       "Type\n\nSHA-256\n\nMD5\n\n" + two},
      {"a header naming SHA-256 alone",
       "<table><tr><th>File hash (SHA-256)</th></tr><tr><td>" + md5_a + "<br>" + md5_b +
           "</td></tr></table>",
       "File hash (SHA-256)\n\n" + joined},
      {"a short note of the row naming SHA-256",
       "<table><tr><th>File</th><th>Hashes</th><th>Notes</th></tr><tr><td>loader.dll</td><td>" +
           md5_a + "<br>" + md5_b + "</td><td>no SHA-256 yet</td></tr></table>",
       "File\n\nHashes\n\nNotes\n\nloader.dll\n\n" + two + "\n\nno SHA-256 yet"},
      {"a file named after SHA-256",
       "<table><tr><th>File</th><th>Hashes</th></tr><tr><td>sha256sum.txt</td><td>" + md5_a +
           "<br>" + md5_b + "</td></tr></table>",
       "File\n\nHashes\n\nsha256sum.txt\n\n" + two},
      {"a header naming SHA2-256",
       "<table><tr><th>SHA2-256</th></tr><tr><td>" + md5_a + "<br>" + md5_b + "</td></tr></table>",
       "SHA2-256\n\n" + joined},
      {"a type cell naming SHA-256 after the value",
       "<table><tr><th>Indicator</th><th>Type</th></tr><tr><td>" + md5_a + "<br>" + md5_b +
           "</td><td>SHA-256</td></tr></table>",
       "Indicator\n\nType\n\n" + joined + "\n\nSHA-256"},
      {"a type cell naming SHA-256 in the third column",
       "<table><tr><th>File</th><th>Hash</th><th>Hash type</th></tr><tr><td>a.dll</td><td>" +
           md5_a + "<br>" + md5_b + "</td><td>sha256 hash</td></tr></table>",
       "File\n\nHash\n\nHash type\n\na.dll\n\n" + joined + "\n\nsha256 hash"},
      {"a type cell naming MD5 after the value",
       "<table><tr><th>Indicator</th><th>Type</th></tr><tr><td>" + md5_a + "<br>" + md5_b +
           "</td><td>MD5</td></tr></table>",
       "Indicator\n\nType\n\n" + two + "\n\nMD5"},
  };
  // The halves join when the column header or a type cell of the row names SHA-256 (SHA2-256 and
  // "sha256 hash" count) and no label names another digest. They stay on two lines under a header
  // naming both kinds, with a row label naming MD5, when SHA-256 is named only over another
  // column, in a sentence of a note or in a file name such as sha256sum.txt.
  for (const auto& c : cases) {
    EXPECT_EQ(side_text_of(c.table, SideParts::all), c.expected) << c.name;
  }
}

// text_beside_code gives an article's prose without its code. Text nodes join with a space, so
// "one ", "two" and " three" give double spaces, while blocks and br end lines. pre and code, even
// inline ones, are left out, which leaves the trailing space in "and ". Highlighter tables are
// dropped, while other tables' cells are joined by spaces.
TEST(TextBesideCode, KeepsLinesAndLeavesTheCodeToTheSideText) {
  const struct {
    std::string name;
    std::string body;
    std::string expected;
  } cases[] = {
      {"inline text joins by spaces", "one <b>two</b> three", "one  two  three"},
      {"blocks and br end lines", "<p>a</p><div>b<br>c</div>d", "a\nb\nc\nd"},
      {"code blocks are left out",
       "<p>see below:</p><pre>rule X\n{\n}</pre><p>and <code>y</code></p>", "see below:\nand "},
      {"a highlighter's table is left out, other tables stay",
       kGutterTable + "<table><tr><td>1</td><td>185.220.101.7</td></tr></table>",
       "1 185.220.101.7"},
  };
  // Uses the same article wrapper as side_text_of, so the select_first below always finds an
  // article to dereference.
  for (const auto& c : cases) {
    const Document document = Document::parse("<!DOCTYPE html><html><body><article>" + c.body +
                                              "</article></body></html>");
    EXPECT_EQ(text_beside_code(*select_first(document, Selector("article"))), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace zelvo::html
