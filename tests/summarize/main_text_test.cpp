#include "summarize/main_text.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/test_data.hpp"

namespace zelvo::summarize {
namespace {

std::string read_fixture(const std::string& name) {
  return testing::read_test_data("main_text/" + name);
}

// Each page NAME.html comes with the main text expected of it in NAME.txt.
TEST(HtmlToMainText, FixturePages) {
  const char* const pages[] = {
      "root_order", "role_main",         "content_class",  "blocks",    "line_filters",
      "all_short",  "start_and_repeats", "repeated_title", "no_blocks", "code_blocks",
  };
  for (const std::string page : pages) {
    EXPECT_EQ(html_to_main_text(read_fixture(page + ".html")), read_fixture(page + ".txt")) << page;
  }
}

TEST(HtmlToMainText, EmptyAndTextlessInputGiveNothing) {
  EXPECT_EQ(html_to_main_text(""), "");
  EXPECT_EQ(html_to_main_text("<p>\n\n</p><div>&nbsp;</div>"), "");
  EXPECT_EQ(html_to_main_text("\xff\xfe<p>\xc3</p>"), "");
}

TEST(HtmlToMainText, HostileNestingComesBackOnce) {
  std::string page;
  for (int i = 0; i < 50000; ++i) page += "<div>";
  page += "Deeply nested text that is long enough to be kept as one block.";
  EXPECT_EQ(html_to_main_text(page),
            "Deeply nested text that is long enough to be kept as one block.");
}

// The main text as a reader sees it leaves out what the page's scripts,
// players and data blocks hold; the main text itself stays as it was.
TEST(HtmlToMainText, ReaderTextLeavesOutPageCodePlayersAndJsonData) {
  const std::string prose =
      "Researchers saw the loader reach its server at 185.220.101.33 over several days.";
  struct Case {
    std::string name;
    std::string inside;  // beside the prose paragraph in the article element
    bool page_text_differs;
  };
  const Case cases[] = {
      {"script in a division",
       "<div class=\"embed\"><script>var cfg = {\"src\": \"https://cdn.tracker-metrics.com/p.js\", "
       "\"v\": \"d41d8cd98f00b204e9800998ecf8427e\"};</script></div>",
       true},
      {"style in a division",
       "<div><style>.hero{background:url(https://static.newscdn.com/hero.png)} .x{}</style></div>",
       true},
      {"video fallback text",
       "<div class=\"video\"><video controls><source src=\"/clip.mp4\">Your browser cannot play "
       "this clip, fetch https://media.newscdn.com/clip.mp4 instead.</video></div>",
       true},
      {"frame text",
       "<div><iframe src=\"/e\">Frames are off: open https://player.vidhost.com/embed/123 in a new "
       "window</iframe></div>",
       true},
      {"player named by class",
       "<div class=\"jwplayer-wrap\">Loading the player script https://content.jwcdn.com/p/abc.js "
       "for this story</div>",
       true},
      {"JSON data in a division",
       "<div class=\"page-data\" hidden>{\"page\": {\"url\": \"https://news.example/a\", "
       "\"cdn\": \"https://static.newscdn.com/x\"}}</div>",
       true},
      {"nothing of these", "<p>A second paragraph that a reader sees on the page as well.</p>",
       false},
  };
  for (const Case& c : cases) {
    const std::string page =
        "<html><body><article><p>" + prose + "</p>" + c.inside + "</article></body></html>";
    const MainText main = html_to_main_text_and_side(page);
    EXPECT_EQ(main.text, html_to_main_text(page)) << c.name;
    if (!c.page_text_differs) {
      EXPECT_EQ(main.reader_text, std::nullopt) << c.name;
      continue;
    }
    EXPECT_NE(main.text, prose) << c.name << ": the stored text keeps what it always held";
    EXPECT_EQ(main.reader_text, prose) << c.name;
  }
}

// What the finders read of the main text: a reader's view keeps JSON text
// that the page shows (a decoded configuration) and elements whose class or
// id names something other than a media player, and leaves the code blocks
// to the side text, which keeps their lines; the stored text stays as it was.
TEST(HtmlToMainText, ReaderTextKeepsShownJsonAndNonPlayersAndLeavesCodeToTheSide) {
  const std::string prose =
      "Researchers saw the loader reach its server at 185.220.101.33 over several days.";
  struct Case {
    std::string name;
    std::string inside;    // beside the prose paragraph in the article element
    std::string read;      // what the finders read of the main text
    std::string side_has;  // what the side text holds besides
  };
  const std::string config =
      "{\"c2\": \"185.220.101.34\", \"sleep\": 60, \"url\": \"https://drop.example/x.php\"}";
  const Case cases[] = {
      {"a configuration in a paragraph", "<p>" + config + "</p>", prose + "\n\n" + config, ""},
      {"a configuration in a division", "<div class=\"config\">" + config + "</div>",
       prose + "\n\n" + config, ""},
      {"a profile whose class says player",
       "<div class=\"threat-player-profile\"><p>The actor behind it rents servers such as "
       "185.220.101.35.</p></div>",
       prose + "\n\nThe actor behind it rents servers such as 185.220.101.35.", ""},
      {"an id that says player between other words",
       "<div id=\"key-player-notes\">The group's second server was 185.220.101.36 in May.</div>",
       prose + "\n\nThe group's second server was 185.220.101.36 in May.", ""},
      {"a code block written with line breaks",
       "<pre>rule Loader_Cfg : loader {<br>  strings:<br>    $a = \"cfg\"<br>  condition:<br>"
       "    $a<br>}</pre>",
       prose, "rule Loader_Cfg : loader {\n  strings:\n    $a = \"cfg\"\n  condition:\n    $a\n}"},
  };
  for (const Case& c : cases) {
    const std::string page =
        "<html><body><article><p>" + prose + "</p>" + c.inside + "</article></body></html>";
    const MainText main = html_to_main_text_and_side(page);
    EXPECT_EQ(main.text, html_to_main_text(page)) << c.name;
    EXPECT_EQ(main.reader_text.value_or(main.text), c.read) << c.name;
    EXPECT_THAT(main.side_text, ::testing::HasSubstr(c.side_has)) << c.name;
  }
  // Players named by their class or id are still left out; a player's box
  // ("player", "player-container") only when it holds what it plays.
  const auto player_page = [&](std::string_view name, std::string_view media) {
    return "<html><body><article><p>" + prose + "</p><div class=\"x " + std::string(name) + "\">" +
           std::string(media) +
           "Loading https://cdn.media-example.net/p/abc.js for this story "
           "player</div></article></body></html>";
  };
  for (const std::string_view name :
       {"video-player", "wistia_player", "jwplayer", "vjs-player-skin"}) {
    EXPECT_EQ(html_to_main_text_and_side(player_page(name, "")).reader_text, prose) << name;
  }
  for (const std::string_view name : {"player-container", "player"}) {
    const std::string frame = "<iframe src=\"/embed/1\"></iframe>";
    EXPECT_EQ(html_to_main_text_and_side(player_page(name, frame)).reader_text, prose) << name;
    EXPECT_EQ(html_to_main_text_and_side(player_page(name, "")).reader_text, std::nullopt)
        << name << ": a box without media is text";
  }
}

// A page without an article element reads its code blocks beside the text,
// not its tables.
TEST(HtmlToMainText, BodyGivesItsCodeBlocksAsSideText) {
  const MainText main = html_to_main_text_and_side(
      "<html><body><p>Block the address below and load the rule into your sensors.</p>"
      "<table><tr><td>nav 198.51.100.3</td></tr></table>"
      "<pre>alert tcp any any -&gt; any 80 (msg:\"x\"; sid:1;)<br>alert udp any any -&gt; any "
      "53 (msg:\"y\"; sid:2;)</pre></body></html>");
  EXPECT_EQ(main.side_text,
            "alert tcp any any -> any 80 (msg:\"x\"; sid:1;)\nalert udp any any -> any 53 "
            "(msg:\"y\"; sid:2;)");
}

}  // namespace
}  // namespace zelvo::summarize
